/* The floor of the batch benchmark: opens, reads whole and closes each named file, and nothing
 * else, so no listing of the same files can take less. Prints how many files and bytes it read.
 *
 *   read_floor FILE...          read_floor --files-from=LIST   (one path a line)
 */
#define _POSIX_C_SOURCE 200809L
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char buffer[1 << 16];

/* The bytes of the file, or -1 when it could not be read. */
static long long readWhole(const char* path) {
    int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return -1;
    }
    long long total = 0;
    ssize_t got;
    while ((got = read(file, buffer, sizeof buffer)) != 0) {
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            close(file);
            return -1;
        }
        total += got;
    }
    close(file);
    return total;
}

struct Totals {
    long long files;
    long long bytes;
    int failures;
};

static void readOne(const char* path, struct Totals* totals) {
    const long long size = readWhole(path);
    if (size < 0) {
        perror(path);
        ++totals->failures;
    } else {
        ++totals->files;
        totals->bytes += size;
    }
}

static int readList(const char* listPath, struct Totals* totals) {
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
        readOne(line, totals);
    }
    free(line);
    fclose(list);
    return 0;
}

int main(int argc, char** argv) {
    static const char FILES_FROM[] = "--files-from=";
    struct Totals totals = {0, 0, 0};
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], FILES_FROM, sizeof FILES_FROM - 1) != 0) {
            readOne(argv[i], &totals);
        } else if (readList(argv[i] + sizeof FILES_FROM - 1, &totals) != 0) {
            return 2;
        }
    }
    printf("%lld files, %lld bytes\n", totals.files, totals.bytes);
    return totals.failures == 0 ? 0 : 1;
}
