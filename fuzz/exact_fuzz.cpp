// Arbitrary bytes as the lines kelmo-gtp --exact reads (exactlabels over a stream), with a
// small node budget: one answer line per input line, in order, each the line's position with
// a score and move or "?" and the reason, and the count of refusals returned.
#include <cstdlib>
#include <sstream>
#include <string>

#include "endgame/labels.h"

namespace {

constexpr uint64_t NODES = 5000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::istringstream in(input);
    std::ostringstream out;
    const int refused = exactlabels(in, out, NODES);

    std::istringstream lines(input), answers(out.str());
    std::string line, answer;
    int questions = 0;
    while (std::getline(lines, line)) {
        if (!std::getline(answers, answer)) std::abort();
        const bool refusal = answer.find('?') != std::string::npos;
        questions += refusal;
        if (refusal && answer[0] == '?') continue; // not a position
        if (answer.size() < 68 || answer.compare(0, 66, line, 0, 66) != 0 || answer[66] != ' ')
            std::abort();
    }
    if (std::getline(answers, answer) || questions != refused) std::abort();
    return 0;
}
