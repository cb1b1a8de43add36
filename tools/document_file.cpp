/*
 * Reads a receipt document from a path, or from standard input for "-", into text. It refuses a
 * folder and stops reading once the text passes plan::kMostDocumentBytes. Every failure sets error
 * with a message naming the source and returns false.
 */
#include "document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plan/receipt_document.h"
#include "plan/text_encoding.h"

namespace tarvik::cli {

bool ReadDocumentFile(const std::string& source, std::string* text, std::string* error) {
    const std::string shown = source == "-" ? "standard input" : plan::Printable(source);
    // Standard input uses descriptor 0, which is never closed here.
    const int fd = source == "-" ? 0 : open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = "cannot read " + shown + ": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    // A failed fstat is not treated as an error; only a folder is refused at this point.
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        *error = shown + " is a folder, not a receipt document";
        if (fd != 0) close(fd);
        return false;
    }
    text->clear();
    char buffer[65536];
    bool failed = false;
    // Reading stops as soon as the text passes the limit, so endless input holds at most the limit
    // plus one 64 KiB buffer.
    while (text->size() <= plan::kMostDocumentBytes) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read " + shown + ": " + std::strerror(errno);
            failed = true;
            break;
        }
        if (n == 0) break;
        text->append(buffer, static_cast<size_t>(n));
    }
    if (fd != 0) close(fd);
    if (failed) return false;
    // A text of exactly the limit is accepted.
    if (text->size() > plan::kMostDocumentBytes) {
        *error = shown + " is larger than " + std::to_string(plan::kMostDocumentBytes / 1024) +
                 " KiB; a receipt document is far smaller";
        return false;
    }
    return true;
}

}  // namespace tarvik::cli
