#include "crash/compress_block.h"

#include <zlib.h>

int32_t CompressBlock(const uint8_t* source, int32_t sourceLength, uint8_t* destination, int32_t capacity) {
    if (sourceLength < 0 || capacity < 0) return -1;
    if (source == nullptr && sourceLength > 0) return -1;
    if (destination == nullptr && capacity > 0) return -1;

    z_stream stream{};  // zeroed: zlib's own allocation functions
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(sourceLength);
    stream.next_out = destination;
    stream.avail_out = static_cast<uInt>(capacity);
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return -1;

    // One call with all the room there is: a stream that does not finish in it is longer
    // than we want to send.
    const int result = deflate(&stream, Z_FINISH);
    if (result == Z_STREAM_END) {
        if (deflateEnd(&stream) != Z_OK) return -1;
        return static_cast<int32_t>(stream.total_out);
    }
    deflateEnd(&stream);
    return -1;
}
