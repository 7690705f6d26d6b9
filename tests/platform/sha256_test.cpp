/*
 * Checks SHA-256 hashing from three sides: known digests, the same bytes fed in pieces, and files
 * read from disk. A helper hashes a string in one update, and the later tests take its result as
 * their reference, so they mean little if the known digests fail. The files live in the test temp
 * directory and are removed at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/sha256.h"

namespace {

std::string digest(const std::string& text) {
    Sha256 h;
    h.update(text.data(), text.size());
    return h.hex();
}

// The published test vectors, and messages whose padding spills into a second block (55, 56
// and 64 bytes).
TEST(Sha256, PublishedVectors) {
    const struct {
        std::string message, hex;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    };
    for (const auto& c : cases) EXPECT_EQ(digest(c.message), c.hex) << c.message.size();
}

// Pieces of any size give the digest of the whole: a buffer split across blocks is kept.
TEST(Sha256, PiecesMakeTheWhole) {
    std::string text;
    // The i / 13 term shifts the pattern slowly, so blocks differ and a lost or swapped one
    // changes the digest.
    for (int i = 0; i < 1000; ++i) text += static_cast<char>(i * 7 + i / 13);
    const std::string whole = digest(text);
    for (const size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        Sha256 h;
        // The last piece is cut to what is left: 1000 bytes in pieces of 63 are 15 full pieces and
        // one of 55.
        for (size_t at = 0; at < text.size(); at += piece)
            h.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(h.hex(), whole) << piece;
    }
}

// Files are hashed as their bytes one after the other; one that cannot be read is named.
TEST(Sha256, FilesInOrder) {
    const std::string dir = ::testing::TempDir() + "sha256-files";
    std::filesystem::create_directories(dir);
    const std::string a = dir + "/a", b = dir + "/b";
    // The temporary stream closes at the end of its statement, so the bytes are written out before
    // they are hashed.
    std::ofstream(a, std::ios::binary) << "ab";
    std::ofstream(b, std::ios::binary) << "c";
    std::string hex, failed;
    const std::string both[] = {a, b};
    ASSERT_TRUE(sha256files(both, 2, hex, failed));
    EXPECT_EQ(hex, digest("abc"));
    // The readable file comes first, so the name reported must be that of the second.
    const std::string missing[] = {a, dir + "/none"};
    EXPECT_FALSE(sha256files(missing, 2, hex, failed));
    EXPECT_EQ(failed, dir + "/none");
    const std::string folder[] = {dir};
    EXPECT_FALSE(sha256files(folder, 1, hex, failed));
    std::filesystem::remove_all(dir);
}

} // namespace
