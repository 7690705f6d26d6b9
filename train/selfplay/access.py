"""Who may reach the loop's cluster: the --scheduler address and its TLS files, checked before
any connection.

Whoever reaches a Dask scheduler runs code on every one of its workers. Plain tcp:// carries no
authentication, so it is taken as is only on the loopback address; to another machine the
connections are mutual TLS (tls://, a certificate of one CA on every side), or plain tcp:// when
--insecure says so.
"""
import ipaddress
import os
import ssl

GUIDE = 'README.md, "Self-play on many machines"'


class Refused(Exception):
    """The --scheduler and TLS options do not make a safe connection; the text says why."""


def split_address(address):
    """(scheme, host) of a Dask address: tcp://HOST:PORT, tls://[IPv6]:PORT, HOST:PORT (tcp)."""
    scheme, sep, loc = address.partition("://")
    if not sep:
        scheme, loc = "tcp", address
    if loc.startswith("["):
        return scheme, loc[1:].partition("]")[0]
    if loc.count(":") > 1:  # a bare IPv6 address, no port
        return scheme, loc
    return scheme, loc.partition(":")[0]


def is_loopback(host):
    if host.lower() == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def check_tls_files(ca, cert, key):
    """Loads the three files as the driver's TLS will, so that a missing or mismatched file is
    named now rather than as a failed handshake later."""
    for option, path in (("--tls-ca", ca), ("--tls-cert", cert), ("--tls-key", key)):
        if not os.path.isfile(path):
            raise Refused(f"{option} {path}: no such file")
    try:
        ctx = ssl.create_default_context(ssl.Purpose.SERVER_AUTH, cafile=ca)
    except ssl.SSLError as e:
        raise Refused(f"--tls-ca {ca}: not a PEM certificate ({e.reason or e})") from None
    try:
        ctx.load_cert_chain(cert, key)
    except ssl.SSLError as e:
        raise Refused(f"--tls-cert {cert} with --tls-key {key}: cannot be loaded together "
                      f"({e.reason or e}); the key must be the certificate's own") from None


def check(scheduler, tls, insecure):
    """The warning to log before connecting (or None); raises Refused for a connection that
    would be unsafe or cannot work. tls: (CA, certificate, key) files, or None."""
    if tls is not None and not scheduler:
        raise Refused("--tls-ca, --tls-cert and --tls-key are for a --scheduler tls://HOST:PORT "
                      "(the workers on this machine need none)")
    if not scheduler:
        return None
    scheme, host = split_address(scheduler)
    if scheme == "tls":
        if tls is None:
            raise Refused(f"--scheduler {scheduler}: a tls:// scheduler needs --tls-ca, "
                          f"--tls-cert and --tls-key ({GUIDE})")
        check_tls_files(*tls)
        return None
    if tls is not None:
        raise Refused(f"--scheduler {scheduler}: with --tls-ca, --tls-cert and --tls-key the "
                      f"scheduler's address is tls://HOST:PORT")
    if is_loopback(host):
        return None
    if not insecure:
        raise Refused(
            f"--scheduler {scheduler}: {scheme}:// to another machine carries no "
            f"authentication, and whoever reaches the scheduler runs code on every worker. Make "
            f"a CA and a certificate for each machine, start the scheduler with `dask scheduler "
            f"--protocol tls --tls-ca-file CA --tls-cert CERT --tls-key KEY` and the workers "
            f"with `dask worker tls://HOST:PORT --tls-ca-file CA --tls-cert CERT --tls-key KEY`, "
            f"then give --scheduler tls://HOST:PORT --tls-ca CA --tls-cert CERT --tls-key KEY "
            f"({GUIDE}); or --insecure inside a network you trust")
    return (f"--insecure: the connections to {scheduler} carry no authentication; whoever "
            f"reaches the scheduler runs code on every worker")
