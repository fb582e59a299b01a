// The documents written in pieces (the JSON document, the HTML page, a
// profile) go to one kind of sink, so that none of them is ever held whole:
// a document may be far larger than the report it comes with.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Takes each piece of a document in turn; false when it could not be taken
// (the writing then stops).
using DocumentSink = std::function<bool(std::string_view piece)>;

// About this much is handed to a sink at once.
constexpr size_t kDocumentPieceSize = 64 * 1024;

// A document's text not yet handed to its sink. The writer appends, and
// calls passPiece where a piece may end (between two values, never inside a
// character); finishPieces hands over the rest.
struct DocumentPieces {
  explicit DocumentPieces(const DocumentSink& to) : sink(to) { text.reserve(kDocumentPieceSize + kDocumentPieceSize / 4); }
  const DocumentSink& sink;
  std::string text;
  bool failed = false;  // the sink refused a piece: nothing more is handed over

  DocumentPieces& operator+=(std::string_view more) {
    text += more;
    return *this;
  }
  DocumentPieces& operator+=(char c) {
    text += c;
    return *this;
  }
};

// Hands the text over once it has grown to a piece.
void passPiece(DocumentPieces& out);
// Hands over what is left; false when the sink refused any piece.
bool finishPieces(DocumentPieces& out);

// Collects a whole document, for those who want it as one text (tests).
std::string wholeDocument(const std::function<bool(const DocumentSink& sink)>& write);

}  // namespace platform
