/* The floor of the batch benchmark: the work a record cannot do without, and nothing else. For
 * each named file it opens, reads whole and closes it, takes the SHA-256 of the whole file and
 * of its 1802-byte track block (at 24 or 26, as the header says), and writes one line with the
 * path and both digests; N threads take the files in turn, and each writes its lines as its
 * buffer fills, in no order. No listing of the same files can take less. On standard error it
 * says how many files and bytes it read.
 *
 *   read_floor [--threads=N] FILE...        read_floor [--threads=N] --files-from=LIST
 */
#define _POSIX_C_SOURCE 200809L
/* The low-level SHA-256 calls, as the tool uses them: EVP's would look the hash up at every
 * start under a lock that all threads share. */
#define OPENSSL_SUPPRESS_DEPRECATED
#include <errno.h>
#include <fcntl.h>
#include <openssl/sha.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { READ_SIZE = 1 << 16, OUT_SIZE = 1 << 16, TRACK_BLOCK = 1802, LONG_HEADER = 26 };

static char** paths;
static size_t pathCount;
static atomic_size_t nextPath;
static atomic_llong totalFiles;
static atomic_llong totalBytes;
static atomic_int failures;

static void hex(const unsigned char* digest, char* text) {
    static const char DIGITS[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = DIGITS[digest[i] >> 4];
        text[2 * i + 1] = DIGITS[digest[i] & 15];
    }
}

static void writeAll(const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            exit(1);
        }
        bytes += written;
        size -= (size_t)written;
    }
}

struct Worker {
    unsigned char buffer[READ_SIZE];
    unsigned char start[LONG_HEADER + TRACK_BLOCK]; /* the header and the track block */
    char out[OUT_SIZE];
    size_t outUsed;
    SHA256_CTX context;
};

/* The bytes read, or -1 when the file could not be read. */
static long long readOne(struct Worker* worker, const char* path) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    SHA256_Init(&worker->context);
    long long total = 0;
    ssize_t got;
    while ((got = read(file, worker->buffer, sizeof worker->buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(file);
            return -1;
        }
        if (total < (long long)sizeof worker->start) {
            size_t keep = sizeof worker->start - (size_t)total;
            keep = keep < (size_t)got ? keep : (size_t)got;
            memcpy(worker->start + total, worker->buffer, keep);
        }
        SHA256_Update(&worker->context, worker->buffer, (size_t)got);
        total += got;
    }
    close(file);
    unsigned char fileDigest[32];
    unsigned char trackDigest[32] = {0};
    SHA256_Final(fileDigest, &worker->context);
    const size_t header = worker->start[22] == 20 && worker->start[23] == 0 ? 26 : 24;
    if (total >= (long long)(header + TRACK_BLOCK)) {
        SHA256_Init(&worker->context); /* the one-shot SHA256() goes through EVP */
        SHA256_Update(&worker->context, worker->start + header, TRACK_BLOCK);
        SHA256_Final(trackDigest, &worker->context);
    }
    const size_t length = strlen(path);
    if (worker->outUsed + length + 2 * 65 + 1 > sizeof worker->out) {
        writeAll(worker->out, worker->outUsed);
        worker->outUsed = 0;
    }
    char* line = worker->out + worker->outUsed;
    memcpy(line, path, length);
    line[length] = ' ';
    hex(fileDigest, line + length + 1);
    line[length + 65] = ' ';
    hex(trackDigest, line + length + 66);
    line[length + 130] = '\n';
    worker->outUsed += length + 131;
    return total;
}

static void* work(void* unused) {
    (void)unused;
    struct Worker* worker = calloc(1, sizeof *worker);
    if (worker == NULL) {
        exit(2);
    }
    for (size_t at = atomic_fetch_add(&nextPath, 1); at < pathCount;
         at = atomic_fetch_add(&nextPath, 1)) {
        const long long size = readOne(worker, paths[at]);
        if (size < 0) {
            perror(paths[at]);
            atomic_fetch_add(&failures, 1);
        } else {
            atomic_fetch_add(&totalFiles, 1);
            atomic_fetch_add(&totalBytes, size);
        }
    }
    writeAll(worker->out, worker->outUsed);
    free(worker);
    return NULL;
}

static void addPath(char* path) {
    static size_t capacity;
    if (pathCount == capacity) {
        capacity = capacity == 0 ? 1024 : 2 * capacity;
        paths = realloc(paths, capacity * sizeof *paths);
        if (paths == NULL) {
            exit(2);
        }
    }
    paths[pathCount++] = path;
}

static int readList(const char* listPath) {
    FILE* list = fopen(listPath, "r");
    if (list == NULL) {
        perror(listPath);
        return -1;
    }
    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&line, &capacity, list)) >= 0) {
        if (length > 0 && line[length - 1] == '\n') {
            line[length - 1] = '\0';
        }
        addPath(strdup(line));
    }
    free(line);
    fclose(list);
    return 0;
}

int main(int argc, char** argv) {
    static const char FILES_FROM[] = "--files-from=";
    static const char THREADS[] = "--threads=";
    long threads = 1;
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], THREADS, sizeof THREADS - 1) == 0) {
            threads = strtol(argv[i] + sizeof THREADS - 1, NULL, 10);
        } else if (strncmp(argv[i], FILES_FROM, sizeof FILES_FROM - 1) != 0) {
            addPath(argv[i]);
        } else if (readList(argv[i] + sizeof FILES_FROM - 1) != 0) {
            return 2;
        }
    }
    if (threads < 1 || threads > 1024) {
        fputs("read_floor: --threads=N takes 1 to 1024\n", stderr);
        return 2;
    }
    pthread_t* started = calloc((size_t)threads, sizeof *started);
    for (long i = 1; i < threads; ++i) {
        pthread_create(&started[i], NULL, work, NULL);
    }
    work(NULL);
    for (long i = 1; i < threads; ++i) {
        pthread_join(started[i], NULL);
    }
    free(started);
    fprintf(stderr, "%lld files, %lld bytes\n", atomic_load(&totalFiles), atomic_load(&totalBytes));
    return atomic_load(&failures) == 0 ? 0 : 1;
}
