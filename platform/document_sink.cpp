/*
 * Hands buffered document text to its sink in pieces; once the sink refuses one, text is still
 * cleared but never offered again.
 */
#include "platform/document_sink.h"

namespace platform {

namespace {

void handOver(DocumentPieces& out) {
  if (!out.failed && !out.sink(out.text)) out.failed = true;
  out.text.clear();
}

}  // namespace

void passPiece(DocumentPieces& out) {
  if (out.text.size() >= kDocumentPieceSize) handOver(out);
}

bool finishPieces(DocumentPieces& out) {
  // Skipped when empty, so the sink never gets an empty last piece.
  if (!out.text.empty()) handOver(out);
  return !out.failed;
}

std::string wholeDocument(const std::function<bool(const DocumentSink& sink)>& write) {
  std::string document;
  write([&](std::string_view piece) {
    document += piece;
    return true;
  });
  return document;
}

}  // namespace platform
