// libFuzzer target for TLineList: every input is a text and a short program of operations on it.
// The list is filled from the text (by setText, or by LoadFromFile from a scratch file), then
// Delete, Get and SaveToFile run at indexes the fuzzer picks, valid or not, and after each step
// the list must agree with a plain model: the text cut by a byte loop into a vector of strings,
// thinned out by erase, saved as every line followed by CR LF.
//
// Input layout (missing bytes read as zero):
//   byte 0      flags: bit 0 loads through a file, bit 1 makes that read go through the sliced
//               parallel path with a threshold of byte 2 + 1
//   byte 1      n, the number of program bytes
//   n bytes     the program (see runProgram)
//   the rest    the text

#include "removal/errors.h"
#include "removal/linelist.h"
#include "removal/unix/posixcalls.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using korvani::TLineList;

std::string g_folder;
std::string g_input;
std::string g_output;
std::size_t g_defaultThreshold = 0;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "line list disagrees with the model: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

void require(bool condition, const std::string &what)
{
    if (!condition) {
        fail(what);
    }
}

// The cutting rule, written as plainly as it can be: a line runs up to the next CR or LF; CR LF,
// a lone CR and a lone LF each end one line; a break at the very end opens no further line.
std::vector<std::string> cutByModel(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < text.size()) {
        std::size_t q = p;
        while (q < text.size() && text[q] != '\r' && text[q] != '\n') {
            ++q;
        }
        lines.emplace_back(text.substr(p, q - p));
        if (q < text.size() && text[q] == '\r') {
            ++q;
            if (q < text.size() && text[q] == '\n') {
                ++q;
            }
        } else if (q < text.size()) {
            ++q;
        }
        p = q;
    }
    return lines;
}

std::string savedByModel(const std::vector<std::string> &lines)
{
    std::string bytes;
    for (const std::string &line : lines) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

std::string readWhole(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    require(static_cast<bool>(in), "cannot read back " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeWhole(const std::string &path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
}

void compare(const TLineList &list, const std::vector<std::string> &model, const char *after)
{
    require(list.Count() == static_cast<std::int32_t>(model.size()),
            std::string("Count after ") + after + ": " + std::to_string(list.Count()) +
                " instead of " + std::to_string(model.size()));
    for (std::size_t i = 0; i < model.size(); ++i) {
        require(list.Get(static_cast<std::int32_t>(i)) == model[i],
                std::string("line ") + std::to_string(i) + " after " + after);
    }
}

void expectIndexError(const std::function<void()> &call, std::int64_t index, const char *what)
{
    try {
        call();
    } catch (const korvani::IndexError &error) {
        require(error.index() == index, std::string(what) + ": the index failure names " +
                                            std::to_string(error.index()) + ", not " +
                                            std::to_string(index));
        return;
    }
    fail(std::string(what) + " at " + std::to_string(index) + " did not fail");
}

void saveAndCompare(const TLineList &list, const std::vector<std::string> &model)
{
    list.SaveToFile(g_output);
    require(readWhole(g_output) == savedByModel(model), "the saved bytes");
}

class Program
{
public:
    Program(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    bool done() const { return m_at >= m_size; }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t word()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= std::uint32_t{byte()} << (8 * i);
        }
        return value;
    }
    // An index from -1 to count, both ends invalid, so that about every tenth is refused on a
    // short list.
    std::int32_t nearIndex(std::size_t count)
    {
        const std::uint32_t raw = byte() | std::uint32_t{byte()} << 8;
        return static_cast<std::int32_t>(raw % (count + 2)) - 1;
    }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Operations, by the low three bits of each program byte:
//   0, 1  Delete at a near index      2  Get at a near index
//   3     Get and Delete at a raw 32-bit index
//   4     save and compare the bytes
//   5     the run's walk: from the last line to the first, delete each line holding the next byte
//   6     save onto the file the list was loaded from: refused, the file keeps its bytes
//   7     a load of a missing file: refused, the list unchanged
void runProgram(Program program, TLineList &list, std::vector<std::string> &model, bool fromFile,
                std::string_view text)
{
    while (!program.done()) {
        const std::uint8_t op = program.byte();
        switch (op & 7) {
        case 0:
        case 1: {
            const std::int32_t index = program.nearIndex(model.size());
            if (index >= 0 && static_cast<std::size_t>(index) < model.size()) {
                list.Delete(index);
                model.erase(model.begin() + index);
            } else {
                expectIndexError([&] { list.Delete(index); }, index, "Delete");
            }
            compare(list, model, "Delete");
            break;
        }
        case 2: {
            const std::int32_t index = program.nearIndex(model.size());
            if (index >= 0 && static_cast<std::size_t>(index) < model.size()) {
                require(list.Get(index) == model[static_cast<std::size_t>(index)], "Get");
            } else {
                expectIndexError([&] { (void)list.Get(index); }, index, "Get");
            }
            break;
        }
        case 3: {
            const auto index = static_cast<std::int32_t>(program.word());
            if (index >= 0 && static_cast<std::size_t>(index) < model.size()) {
                require(list.Get(index) == model[static_cast<std::size_t>(index)], "raw Get");
                list.Delete(index);
                model.erase(model.begin() + index);
            } else {
                expectIndexError([&] { (void)list.Get(index); }, index, "raw Get");
                expectIndexError([&] { list.Delete(index); }, index, "raw Delete");
            }
            compare(list, model, "a raw index");
            break;
        }
        case 4:
            saveAndCompare(list, model);
            break;
        case 5: {
            const char mark = static_cast<char>(program.byte());
            for (std::int32_t n = list.Count() - 1; n >= 0; --n) {
                if (list.Get(n).find(mark) != std::string_view::npos) {
                    list.Delete(n);
                    model.erase(model.begin() + n);
                }
            }
            compare(list, model, "the walk");
            break;
        }
        case 6:
            if (fromFile) {
                bool refused = false;
                try {
                    list.SaveToFile(g_input);
                } catch (const korvani::CreateError &) {
                    refused = true;
                }
                require(refused, "saving onto the loaded file was not refused");
                require(readWhole(g_input) == text, "the loaded file changed");
            }
            break;
        case 7: {
            bool refused = false;
            try {
                list.LoadFromFile(g_folder + "/missing");
            } catch (const korvani::OpenError &) {
                refused = true;
            }
            require(refused, "loading a missing file was not refused");
            compare(list, model, "a failed load");
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // tools/fuzz.sh points TMPDIR at a folder of its own, which it removes even after a finding
    // has ended the process without running the handlers of exit.
    const char *base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = std::string(base) + "/korvani-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_folder = pattern;
    g_input = g_folder + "/in.txt";
    g_output = g_folder + "/in.txt2";
    g_defaultThreshold = korvani::posix::parallelReadThreshold();
    std::atexit([] {
        ::unlink(g_input.c_str());
        ::unlink(g_output.c_str());
        ::rmdir(g_folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const std::size_t programSize = size > 1 ? data[1] : 0;
    const std::size_t programBegin = size < 2 ? size : 2;
    const std::size_t programEnd = std::min(size, programBegin + programSize);
    const std::string_view text(reinterpret_cast<const char *>(data) + programEnd,
                                size - programEnd);
    const bool fromFile = (flags & 1) != 0;

    TLineList list;
    require(list.Count() == 0, "a new list is not empty");
    expectIndexError([&] { (void)list.Get(0); }, 0, "Get on an empty list");
    if (fromFile) {
        writeWhole(g_input, text);
        if ((flags & 2) != 0) {
            korvani::posix::parallelReadThreshold() =
                std::size_t{programEnd > programBegin ? data[programBegin] : 0u} + 1;
        }
        list.LoadFromFile(g_input);
        korvani::posix::parallelReadThreshold() = g_defaultThreshold;
    } else {
        list.setText(text);
    }
    std::vector<std::string> model = cutByModel(text);
    compare(list, model, "filling");

    runProgram(Program(data + programBegin, programEnd - programBegin), list, model, fromFile,
               text);
    saveAndCompare(list, model);
    if (fromFile) {
        require(readWhole(g_input) == text, "the loaded file changed");
    }
    return 0;
}
