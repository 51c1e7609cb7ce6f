/* The floor of the whole-file pipelines on two cores: a plain C copy of one file to another in
 * chunks of 262,140 bytes, a reader thread filling a ring of four chunks while the main thread
 * XORs each chunk with two key tables of the keystream's lengths and writes it.
 *   xor_copy_two_threads SOURCE TARGET
 * Built and timed by bench/pipeline_vs_dd.sh. */
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The tables are 107,231 and 67,753 bytes long, so they wrap at different points of a chunk. */
enum { kChunk = 262140, kSlots = 4, kLength1 = 67231 + 40000, kLength2 = 47753 + 20000 };

/* A slot belongs to the reader until filled counts it, then to the main thread until drained does.
   That handover lets both work on the bytes without holding the lock. */
static unsigned char ring[kSlots][kChunk];
static ssize_t lengths[kSlots];
/* Running totals, never wound back: filled - drained is the number of chunks waiting, 0 to 4, and
   a total modulo kSlots is its slot. */
static unsigned long filled, drained;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int source;

/* Repeats read, which may give fewer bytes than asked, so that a count below the one wanted means
   the end of the file. An error gives -1 even after some bytes arrived. */
static ssize_t read_fully(int fd, unsigned char* at, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(fd, at + done, count - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += (size_t)got;
    }
    return (ssize_t)done;
}

static void* reader(void* unused) {
    (void)unused;
    for (;;) {
        pthread_mutex_lock(&lock);
        while (filled >= drained + kSlots) pthread_cond_wait(&changed, &lock);
        unsigned long slot = filled % kSlots;
        pthread_mutex_unlock(&lock);
        ssize_t got = read_fully(source, ring[slot], kChunk);
        pthread_mutex_lock(&lock);
        /* Stored before filled is raised and under the same lock, so the main thread finds the
           length in place once it sees the chunk. */
        lengths[slot] = got;
        filled++;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
        /* A short, empty or failed read (-1) is the last one. A source of exactly 262,140 bytes
           therefore yields a full chunk and then one of length 0, on which both threads stop. */
        if (got < kChunk)
            return NULL;
    }
}

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    source = open(argv[1], O_RDONLY);
    int target = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    static unsigned char table1[kLength1], table2[kLength2];
    uint32_t state = 2463534242u;
    for (size_t i = 0; i < kLength1 + kLength2; i++) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        *(i < kLength1 ? &table1[i] : &table2[i - kLength1]) = (unsigned char)state;
    }
    if (source < 0 || target < 0)
        return 1;
    pthread_t thread;
    pthread_create(&thread, NULL, reader, NULL);
    /* Positions in the two tables; they carry over from chunk to chunk, so the keystream does not
       restart at a chunk's start. */
    size_t p1 = 0, p2 = 0;
    for (;;) {
        pthread_mutex_lock(&lock);
        while (filled == drained) pthread_cond_wait(&changed, &lock);
        unsigned long slot = drained % kSlots;
        pthread_mutex_unlock(&lock);
        ssize_t length = lengths[slot];
        if (length < 0)
            return 1;
        unsigned char* chunk = ring[slot];
        for (size_t i = 0; i < (size_t)length;) {
            /* Takes the longest run in which neither table wraps, so the inner loop needs no
               modulo. From zero, the runs of a full chunk begin with 67,753 bytes (the second
               table ends), then 39,478 (the first ends), then 28,275. */
            size_t run = (size_t)length - i;
            if (run > kLength1 - p1)
                run = kLength1 - p1;
            if (run > kLength2 - p2)
                run = kLength2 - p2;
            for (size_t k = 0; k < run; k++) chunk[i + k] ^= table1[p1 + k] ^ table2[p2 + k];
            i += run, p1 = (p1 + run) % kLength1, p2 = (p2 + run) % kLength2;
        }
        for (ssize_t done = 0; done < length;) {
            ssize_t put = write(target, chunk + done, (size_t)(length - done));
            if (put <= 0)
                return 1;
            done += put;
        }
        /* The slot is given back only after its last byte is written, since the reader may
           overwrite it at once. */
        pthread_mutex_lock(&lock);
        drained++;
        pthread_cond_broadcast(&changed);
        pthread_mutex_unlock(&lock);
        if (length < kChunk)
            break;
    }
    pthread_join(thread, NULL);
    return close(target) == 0 ? 0 : 1;
}
