// Reads a receipt document from a file or standard input, refusing what is not a document: a
// folder, and input that goes on past the size any receipt has (/dev/zero).
#pragma once

#include <string>

namespace tarvik::cli {

// source: a path, or "-" for standard input. False with a message naming the source.
bool ReadDocumentFile(const std::string& source, std::string* text, std::string* error);

}  // namespace tarvik::cli
