// Latency of small reads at random positions of one file, such as a view in a qmvmount mount:
// each read timed on its own, after a hint that the reads are random (no read-ahead).
//   random_read_latency FILE [READS] [BYTES]   (defaults: 20000 reads of 4096 bytes)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: random_read_latency FILE [READS] [BYTES]\n", stderr);
        return 2;
    }
    const long reads = argc > 2 ? std::atol(argv[2]) : 20000;
    const long bytes = argc > 3 ? std::atol(argv[3]) : 4096;
    const int fd = ::open(argv[1], O_RDONLY);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size <= bytes || reads < 1 || bytes < 1) {
        std::fprintf(stderr, "random_read_latency: cannot use %s\n", argv[1]);
        return 1;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    std::mt19937_64 engine(12345);
    std::vector<char> buffer(static_cast<std::size_t>(bytes));
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(reads));
    for (long i = 0; i < reads; ++i) {
        const auto position = static_cast<off_t>(engine() % (info.st_size - bytes));
        const auto start = std::chrono::steady_clock::now();
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), position);
        const auto end = std::chrono::steady_clock::now();
        if (got != bytes) {
            std::fprintf(stderr, "random_read_latency: short read at %lld\n",
                         static_cast<long long>(position));
            return 1;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    ::close(fd);
    std::sort(micros.begin(), micros.end());
    auto at = [&](double fraction) {
        return micros[static_cast<std::size_t>(fraction * static_cast<double>(micros.size() - 1))];
    };
    std::printf("%ld reads of %ld bytes: median %.1f us, p90 %.1f us, p99 %.1f us, max %.1f us\n",
                reads, bytes, at(0.5), at(0.9), at(0.99), micros.back());
    return 0;
}
