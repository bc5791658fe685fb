// Ways of writing one output of kept lines into a new file, timed against a single write()
// stream of the same bytes: the lines are views into a mapping of the chosen file, as in a save,
// and every line that holds "muster" in any case goes. Built and run by bench/write-ways.sh.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Looks for the six letters at each start that leaves room for them, so the last start is size -
// 6, and a line under six bytes is refused without a comparison.
bool holdsText(std::string_view line)
{
    static const char text[] = "MUSTER";
    for (std::size_t i = 0; i + 6 <= line.size(); ++i) {
        std::size_t k = 0;
        // Clearing bit 0x20 folds ASCII lower case to upper: 'm' (0x6D) becomes 'M' (0x4D). Only
        // the two cases of a letter fold to that capital, so no digit, sign or UTF-8 byte can
        // match by accident.
        while (k < 6 && (line[i + k] & ~0x20) == text[k]) {
            ++k;
        }
        if (k == 6) {
            return true;
        }
    }
    return false;
}

// Repeats write() until all bytes are taken, as one call may take fewer than asked. Errors end the
// program, so callers need no check; a size of 0 makes no call.
void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        // One call asks for at most 1 GiB, because Linux moves slightly less than 2 GiB per call.
        const ssize_t put = ::write(fd, data, std::min<std::size_t>(size, std::size_t{1} << 30));
        // A result of 0 counts as an error too, otherwise the loop could spin without progress.
        if (put <= 0) {
            std::perror("write");
            std::exit(1);
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
}

int newFile(const std::string &folder, std::size_t reserve)
{
    // O_TMPFILE makes a file without a name in the folder's file system. It vanishes when its
    // descriptor is closed, so the rounds leave nothing behind.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror("open");
        std::exit(1);
    }
    // Mode 0 allocates the blocks and also sets the file length to the reserved size at once. A
    // failure is only reported, and that way then runs without reserved room.
    if (reserve > 0 && ::fallocate(fd, 0, 0, static_cast<off_t>(reserve)) != 0) {
        std::perror("fallocate");
    }
    return fd;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: writeways FILE ROUNDS\n", stderr);
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // MAP_POPULATE reads the file in ahead, which keeps the first page faults out of the timings.
    // The kept lines point into this mapping, so it has to stay in place until the last round.
    const char *data = static_cast<const char *>(
        ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0));
    std::string folder = argv[1];
    // The output goes to the folder of the input, and so to the same file system: "data/in.txt"
    // gives "data", and a bare "in.txt" gives an empty string, which becomes "." below.
    folder = folder.substr(0, folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));
    if (folder.empty()) {
        folder = ".";
    }
    // The kept lines, each with whether CR LF follows it in the mapping.
    struct Line
    {
        std::string_view bytes;
        bool crlf;
    };
    std::vector<Line> kept;
    std::size_t outputSize = 0;
    // Splits at CR LF, lone CR or lone LF. With "ab\r\ncd\n" the first line ends at 2 and the next
    // starts at 4; the second ends at 6 and the scan stops at 7, so a final line break adds no
    // empty line.
    for (std::size_t p = 0; p < size;) {
        std::size_t e = p;
        while (e < size && data[e] != '\r' && data[e] != '\n') {
            ++e;
        }
        const std::string_view line(data + p, e - p);
        const bool crlf = e + 1 < size && data[e] == '\r' && data[e + 1] == '\n';
        std::size_t next = e;
        if (next < size) {
            next += crlf ? 2 : 1;
        }
        if (!holdsText(line)) {
            kept.push_back({line, crlf});
            // Two bytes are added whatever ended the line in the input, since each kept line is
            // written with CR LF, even a last one that had no break.
            outputSize += line.size() + 2;
        }
        p = next;
    }
    // The whole output is built before any clock starts, so the ways that write it are timed
    // without the copying.
    std::string whole;
    whole.reserve(outputSize);
    for (const Line &l : kept) {
        whole.append(l.bytes);
        whole.append("\r\n");
    }

    using Clock = std::chrono::steady_clock;
    // Fills the buffer with whole lines and writes it before a line would pass the block size.
    // With 2 MiB (2097152) and 2097100 bytes used, a line of 60 needs 62 more and so starts a new
    // block. The extra 64 MiB lets a line longer than a block still be copied whole.
    auto copyIntoBlocks = [&](int out, std::size_t block) {
        std::vector<char> buffer(block + (std::size_t{64} << 20));
        std::size_t used = 0;
        for (const Line &l : kept) {
            if (used + l.bytes.size() + 2 > block && used > 0) {
                writeAll(out, buffer.data(), used);
                used = 0;
            }
            // The buffer is larger than a block, so a line too long for it has already forced the
            // flush above. Nothing is pending here, and writing the line directly keeps the order.
            if (l.bytes.size() + 2 > buffer.size()) {
                writeAll(out, l.bytes.data(), l.bytes.size());
                writeAll(out, "\r\n", 2);
                continue;
            }
            std::memcpy(buffer.data() + used, l.bytes.data(), l.bytes.size());
            used += l.bytes.size();
            buffer[used++] = '\r';
            buffer[used++] = '\n';
        }
        // The last block is rarely full; with no kept lines it is empty and nothing is written.
        writeAll(out, buffer.data(), used);
    };
    auto gatherFromTheMapping = [&](int out) {
        std::vector<iovec> iov;
        iov.reserve(IOV_MAX);
        // An iovec takes a non-const pointer, which a string literal would not give. All entries
        // for a supplied line break share these two bytes.
        static char crlf[] = {'\r', '\n'};
        auto flush = [&] {
            std::size_t done = 0;
            while (done < iov.size()) {
                const int n = static_cast<int>(std::min<std::size_t>(iov.size() - done, IOV_MAX));
                if (::writev(out, iov.data() + done, n) < 0) {
                    std::perror("writev");
                    std::exit(1);
                }
                done += static_cast<std::size_t>(n); // short writes do not happen on a local disk
            }
            iov.clear();
        };
        for (const Line &l : kept) {
            // A CR LF already in the mapping is sent along with its line, so it needs no entry of
            // its own.
            const std::size_t with = l.crlf ? l.bytes.size() + 2 : l.bytes.size();
            char *begin = const_cast<char *>(l.bytes.data());
            // If the last entry ends exactly where this line begins, no line was dropped between
            // them and the break was CR LF, so the entry just grows. A long run of such lines
            // costs a single entry.
            if (!iov.empty() &&
                static_cast<char *>(iov.back().iov_base) + iov.back().iov_len == begin) {
                iov.back().iov_len += with;
            } else {
                iov.push_back({begin, with});
            }
            if (!l.crlf) {
                iov.push_back({crlf, 2});
            }
            // A line adds at most two entries. Flushing at IOV_MAX - 1 means at most IOV_MAX - 2
            // are left before the next line, so the list never outgrows the reserved IOV_MAX.
            if (iov.size() >= IOV_MAX - 1) {
                flush();
            }
        }
        flush();
    };
    // Blocks of whole kept lines of at most \p block output bytes, copied and written each by the
    // thread that copied it, at its own offset, while it is still in that core's cache.
    auto copyAndWriteOnThreads = [&](int out, std::size_t block, unsigned threads) {
        // Block b holds the lines from firstLine[b] up to, not including, firstLine[b + 1], and
        // starts at offsets[b]. Lines of 600, 600 and 300 KiB in 1 MiB blocks give firstLine {0,
        // 1, 3} and offsets {0, 600 KiB, 1500 KiB}.
        std::vector<std::size_t> firstLine{0};
        std::vector<std::size_t> offsets{0};
        std::size_t used = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            const std::size_t add = kept[i].bytes.size() + 2;
            if (used + add > block && used > 0) {
                firstLine.push_back(i);
                offsets.push_back(offsets.back() + used);
                used = 0;
            }
            used += add;
        }
        // The closing entry gives the last block its end, so there is one block fewer than
        // entries.
        firstLine.push_back(kept.size());
        offsets.push_back(offsets.back() + used);
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            std::vector<char> buffer(block + (std::size_t{64} << 20));
            // The atomic counter hands each block to exactly one thread. A thread stops when it
            // draws the closing entry or a number beyond it.
            for (std::size_t b; (b = next++) + 1 < firstLine.size();) {
                char *o = buffer.data();
                for (std::size_t i = firstLine[b]; i < firstLine[b + 1]; ++i) {
                    std::memcpy(o, kept[i].bytes.data(), kept[i].bytes.size());
                    o += kept[i].bytes.size();
                    *o++ = '\r';
                    *o++ = '\n';
                }
                const std::size_t n = static_cast<std::size_t>(o - buffer.data());
                // pwrite() leaves the shared file position alone, so threads can use one
                // descriptor in any order. A short write is treated as an error here, not
                // continued.
                if (::pwrite(out, buffer.data(), n, static_cast<off_t>(offsets[b])) !=
                    static_cast<ssize_t>(n)) {
                    std::perror("pwrite");
                    std::exit(1);
                }
            }
        };
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back(work);
        }
        for (std::thread &t : pool) {
            t.join();
        }
    };
    // The kind picks the case in the switch below and need not follow the order of the table.
    struct Way
    {
        const char *name;
        bool reserve;
        int kind;
    };
    // The plain stream has to stay first, because the report divides by the median of row 0.
    const Way ways[] = {
        {"one write() stream of the output   ", false, 0},
        {"  the same, room reserved first    ", true, 0},
        {"the stream in 2 MiB writes         ", false, 4},
        {"  the same, room reserved first    ", true, 4},
        {"  in writes 1000 bytes short of it ", true, 8},
        {"copied into 2 MiB blocks, written  ", false, 1},
        {"  the same, room reserved first    ", true, 1},
        {"copied into 8 MiB blocks, written  ", false, 2},
        {"  the same, room reserved first    ", true, 2},
        {"copied, written by 4 threads, 1 MiB", true, 5},
        {"copied, written by 4 threads, 2 MiB", true, 6},
        {"copied, written by 8 threads, 1 MiB", true, 7},
        {"writev straight from the mapping   ", false, 3},
        {"  the same, room reserved first    ", true, 3},
    };
    const int rounds = std::atoi(argv[2]);
    std::vector<std::vector<double>> times(std::size(ways));
    for (int r = 0; r < rounds; ++r) {
        // Each round runs every way once, so a slow drift of the machine touches them all instead
        // of only one.
        for (std::size_t w = 0; w < std::size(ways); ++w) {
            ::sync();
            // The clock starts before the file is made, so the cost of reserving room counts, as
            // do the buffers, block lists and threads a way sets up.
            const auto start = Clock::now();
            const int out = newFile(folder, ways[w].reserve ? outputSize : 0);
            switch (ways[w].kind) {
            case 0:
                writeAll(out, whole.data(), whole.size());
                break;
            case 1:
                copyIntoBlocks(out, std::size_t{2} << 20);
                break;
            case 2:
                copyIntoBlocks(out, std::size_t{8} << 20);
                break;
            case 4:
                for (std::size_t at = 0; at < whole.size(); at += std::size_t{2} << 20) {
                    writeAll(out, whole.data() + at,
                             std::min(std::size_t{2} << 20, whole.size() - at));
                }
                break;
            case 8:
                // As long as a block of whole lines, and as unaligned: the page cache then takes
                // each write in smaller pieces.
                for (std::size_t at = 0; at < whole.size(); at += (std::size_t{2} << 20) - 1000) {
                    writeAll(out, whole.data() + at,
                             std::min((std::size_t{2} << 20) - 1000, whole.size() - at));
                }
                break;
            case 5:
                copyAndWriteOnThreads(out, std::size_t{1} << 20, 4);
                break;
            case 6:
                copyAndWriteOnThreads(out, std::size_t{2} << 20, 4);
                break;
            case 7:
                copyAndWriteOnThreads(out, std::size_t{1} << 20, 8);
                break;
            default:
                gatherFromTheMapping(out);
            }
            // Nothing waits for the disk before this point, so the time is that of handing the
            // bytes to the system.
            const auto end = Clock::now();
            struct stat written
            {
            };
            ::fstat(out, &written);
            ::close(out);
            if (static_cast<std::size_t>(written.st_size) != outputSize) {
                std::fprintf(stderr, "%s wrote %lld bytes, not %zu\n", ways[w].name,
                             static_cast<long long>(written.st_size), outputSize);
                return 1;
            }
            times[w].push_back(std::chrono::duration<double>(end - start).count());
        }
    }
    std::printf("%zu kept lines, %zu output bytes, median of %d rounds (best):\n", kept.size(),
                outputSize, rounds);
    double floor = 0;
    for (std::size_t w = 0; w < std::size(ways); ++w) {
        std::sort(times[w].begin(), times[w].end());
        // With an even number of rounds this is the upper of the two middle times: of four, the
        // third smallest.
        const double median = times[w][times[w].size() / 2];
        if (w == 0) {
            floor = median;
        }
        std::printf("  %s %6.3f s (%6.3f)  %.2f x the stream\n", ways[w].name, median,
                    times[w].front(), median / floor);
    }
    return 0;
}
