#pragma once
// A text buffer handed on to a stream a chunk at a time, at the points its
// writer offers (between list elements, table rows): long outputs such as a
// listing of every record are written as they are made, never held whole.
// Without a stream it keeps everything.
#include <cstddef>
#include <ostream>
#include <string>

namespace xfr {

class ChunkedOutput {
 public:
  explicit ChunkedOutput(std::ostream* stream = nullptr) : stream_(stream) {}
  std::string& text() { return text_; }
  // Hands the text on once it has grown past a chunk.
  void Checkpoint() {
    if (text_.size() >= kChunk) Flush();
  }
  void Flush() {
    if (stream_ == nullptr || text_.empty()) return;
    stream_->write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

 private:
  static constexpr size_t kChunk = size_t{1} << 16;
  std::ostream* stream_;
  std::string text_;
};

}  // namespace xfr
