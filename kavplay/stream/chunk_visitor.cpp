#include "stream/chunk_visitor.h"

WalkResult WalkChunks(CByteSource& source, CChunkVisitor& visitor) {
    CChunkReader reader(source);
    int64_t reported = 0; // unclaimed bytes told to the visitor
    auto unclaimed = [&] {
        if (reader.UnclaimedBytes() > reported)
            visitor.OnUnclaimed(reader.UnclaimedBytes() - reported);
        reported = reader.UnclaimedBytes();
    };
    SChunkItem item;
    while (reader.NextItem(&item)) {
        unclaimed();
        bool go = true;
        if (item.kind == WalkKind::Chunk)
            go = visitor.OnChunk(item.p, item.nSize, item.llOffset);
        else if (item.kind == WalkKind::KeyMarker)
            go = visitor.OnKeyMarker(item.p, item.llOffset);
        else
            visitor.OnFalseTag(item.p, item.nSize, item.llOffset);
        if (!go)
            return WalkResult::Stopped;
    }
    if (reader.Failed())
        return WalkResult::ReadError;
    unclaimed();
    if (reader.TruncatedBytes() > 0)
        visitor.OnTruncated(reader.TruncatedBytes());
    return WalkResult::Done;
}
