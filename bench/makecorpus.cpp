// korvani-makecorpus: writes a deterministic text file for the benchmarks.
//
//   korvani-makecorpus OUTPUT SIZE_BYTES MATCH_EVERY
//
// Lines of words of 2 to 10 letters, some capitalised, some with umlauts, ended by CR LF or LF at
// random; every MATCH_EVERY-th line (on average) holds "muster" in some mix of case, which is the
// text the benchmarks search for. The same arguments always give the same bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Random
{
public:
    std::uint64_t next()
    {
        // xorshift64*: fast, and the same sequence on every machine.
        m_state ^= m_state >> 12;
        m_state ^= m_state << 25;
        m_state ^= m_state >> 27;
        return m_state * 0x2545F4914F6CDD1DULL;
    }
    unsigned below(unsigned bound) { return static_cast<unsigned>((next() >> 32) % bound); }

private:
    std::uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

const char *const kUmlauts[] = {"\xC3\xA4", "\xC3\xB6", "\xC3\xBC", "\xC3\x9F",
                                "\xC3\x84", "\xC3\x96", "\xC3\x9C"};

void appendWord(std::string &line, Random &random)
{
    const unsigned letters = 2 + random.below(9);
    for (unsigned i = 0; i < letters; ++i) {
        const unsigned pick = random.below(100);
        if (pick < 3) {
            line += kUmlauts[random.below(7)];
        } else {
            char c = static_cast<char>('a' + random.below(26));
            if (i == 0 && pick < 20) {
                c = static_cast<char>(c - 'a' + 'A');
            }
            line += c;
        }
    }
}

void appendMatch(std::string &line, Random &random)
{
    for (const char c : std::string("muster")) {
        line += random.below(2) ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fputs("usage: korvani-makecorpus OUTPUT SIZE_BYTES MATCH_EVERY\n", stderr);
        return 64;
    }
    const unsigned long long size = std::strtoull(argv[2], nullptr, 10);
    const unsigned matchEvery = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    if (matchEvery == 0) {
        std::fputs("MATCH_EVERY must be at least 1\n", stderr);
        return 64;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    Random random;
    std::string line;
    unsigned long long written = 0;
    while (written < size) {
        line.clear();
        const unsigned words = 3 + random.below(13);
        const unsigned matchAt =
            (matchEvery == 1 || random.below(matchEvery) == 0) ? random.below(words) : words;
        for (unsigned w = 0; w < words; ++w) {
            if (w != 0) {
                line += ' ';
            }
            if (w == matchAt) {
                appendMatch(line, random);
            } else {
                appendWord(line, random);
            }
        }
        line += random.below(2) ? "\r\n" : "\n";
        if (written + line.size() > size) {
            line.resize(static_cast<std::size_t>(size - written));
        }
        written += line.size();
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
            std::perror(argv[1]);
            return 1;
        }
    }
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
