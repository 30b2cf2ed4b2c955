#include "recording_writer.h"
#include "stream/chunk_format.h"
#include "stream/chunk_walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

namespace {

// An item at its offset in the whole recording.
struct Item {
    WalkKind kind;
    int offset;
    int size;
    bool operator==(const Item&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Item& item) {
    return os << "{kind " << int(item.kind) << ", at " << item.offset << ", size " << item.size
              << "}";
}

// A small recording with every kind of item, and what a walk finds in it
// for each marker search, noted as it is written.
struct Fixture {
    std::vector<uint8_t> bytes;
    std::vector<Item> none, any, stream0;
    int lastChunk = 0; // offset of the last chunk
};

void AppendFalseVideo(std::vector<uint8_t>& out, uint8_t lengthTop) {
    std::vector<uint8_t> header;
    recwriter::AppendVideo(header, nullptr, 0, 5);
    header[11] = lengthTop; // 0x01...: over the limit; 0xFF...: the sum wraps below 24
    header[8] = lengthTop == 0xFF ? 0xF0 : 0;
    header[9] = header[10] = lengthTop == 0xFF ? 0xFF : 0;
    out.insert(out.end(), header.begin(), header.end());
}

Fixture MakeFixture() {
    Fixture f;
    std::vector<uint8_t>& out = f.bytes;
    auto all = [&](WalkKind kind, int at, int size) {
        for (auto* list : {&f.none, &f.any, &f.stream0})
            list->push_back({kind, at, size});
    };
    auto chunk = [&](int at) {
        all(WalkKind::Chunk, at, int(out.size()) - at);
        f.lastChunk = at;
    };
    const std::vector<uint8_t> body(70, 0x5A);
    out.assign(11, 0xEE);
    int at = int(out.size());
    recwriter::AppendKeyMarker(out, 1000);
    f.any.push_back({WalkKind::KeyMarker, at, kKeyMarkerSize});
    f.stream0.push_back({WalkKind::KeyMarker, at, kKeyMarkerSize});
    at = int(out.size());
    recwriter::AppendVideo(out, body.data(), 40, 2000, 0, 3);
    chunk(at);
    at = int(out.size());
    recwriter::AppendAudio(out, body.data(), 16, '@');
    chunk(at);
    // A marker whose unread bytes and stamp begin another one: the walk goes
    // on past the whole marker, and the inner one is bytes between chunks.
    at = int(out.size());
    recwriter::AppendKeyMarker(out, ReadLE64(reinterpret_cast<const uint8_t*>("88dcH264")));
    out[size_t(at) + 19] = 1;
    f.any.push_back({WalkKind::KeyMarker, at, kKeyMarkerSize});
    f.stream0.push_back({WalkKind::KeyMarker, at, kKeyMarkerSize});
    // The inner marker's bytes 12..27 follow the outer one.
    out.insert(out.end(), {'0', '0', 'd', 'c'});
    out.insert(out.end(), 12, 0);
    out.insert(out.end(), 5, 0x30);
    at = int(out.size());
    AppendFalseVideo(out, 0x01);
    all(WalkKind::FalseTag, at, 12);
    at = int(out.size());
    recwriter::AppendKeyMarker(out, 3000, false);
    f.any.push_back({WalkKind::KeyMarker, at, kKeyMarkerSize});
    at = int(out.size());
    AppendFalseVideo(out, 0xFF);
    all(WalkKind::FalseTag, at, 12);
    at = int(out.size());
    recwriter::AppendVideo(out, body.data(), 60, 4000, 1);
    chunk(at);
    out.insert(out.end(), 3, 0x00);
    at = int(out.size());
    recwriter::AppendAudio(out, body.data(), 20);
    chunk(at);
    return f;
}

struct Walk {
    std::vector<Item> items;
    int cutOff = 0; // bytes of a chunk that the end cuts off
};

// Walks bytes[0, size) handed over up to the given cuts, as an owner that
// keeps only what the walker asks to keep, at the front of its buffer.
Walk WalkInPieces(const std::vector<uint8_t>& bytes, int size, MarkerSearch markers, KeptTail tail,
                  std::vector<int> cuts) {
    cuts.push_back(size);
    CChunkWalker walker(markers, tail);
    Walk walk;
    std::vector<uint8_t> held;
    int base = 0; // offset of held[0]
    for (size_t next = 0; next < cuts.size(); ++next) {
        const int upTo = std::max(cuts[next], base + int(held.size()));
        held.insert(held.end(), bytes.begin() + base + long(held.size()), bytes.begin() + upTo);
        const bool final = next + 1 == cuts.size();
        SWalkItem item = walker.Next(held.data(), int(held.size()), final);
        for (; item.kind != WalkKind::NeedBytes;
             item = walker.Next(held.data(), int(held.size()), final))
            walk.items.push_back({item.kind, base + item.nOffset, item.nSize});
        if (final) {
            walk.cutOff = int(held.size()) - item.nOffset;
        } else {
            held.erase(held.begin(), held.begin() + item.nOffset);
            base += item.nOffset;
            walker.Restart(0);
        }
    }
    return walk;
}

struct Search {
    MarkerSearch markers;
    KeptTail tail;
    std::vector<Item> Fixture::*expected;
};
// The scanner's walk, the group scan's before and after its first chunk, and
// the reader's.
const Search kSearches[] = {{MarkerSearch::None, KeptTail::LastNine, &Fixture::none},
                            {MarkerSearch::None, KeptTail::FromPosition, &Fixture::none},
                            {MarkerSearch::Any, KeptTail::FromPosition, &Fixture::any},
                            {MarkerSearch::Stream0, KeptTail::FromPosition, &Fixture::stream0}};

} // namespace

TEST(ChunkWalker, FindsTheSameItemsWhereverTheBytesAreCutInTwoOrThree) {
    const Fixture f = MakeFixture();
    const int n = int(f.bytes.size());
    for (const Search& s : kSearches) {
        const std::vector<Item>& expected = f.*s.expected;
        ASSERT_EQ(WalkInPieces(f.bytes, n, s.markers, s.tail, {}).items, expected);
        for (int i = 0; i <= n; ++i) {
            const Walk two = WalkInPieces(f.bytes, n, s.markers, s.tail, {i});
            ASSERT_EQ(two.items, expected) << "cut at " << i;
            EXPECT_EQ(two.cutOff, 0);
            for (int j = i; j <= n; ++j)
                ASSERT_EQ(WalkInPieces(f.bytes, n, s.markers, s.tail, {i, j}).items, expected)
                    << "cuts at " << i << " and " << j;
        }
    }
}

TEST(ChunkWalker, KeepsEveryTagAndMarkerThatTheEndOfTheBytesCuts) {
    const Fixture f = MakeFixture();
    for (const Search& s : kSearches) {
        for (const Item& item : f.*s.expected) {
            for (int end = item.offset + 1; end < item.offset + item.size; ++end) {
                CChunkWalker walker(s.markers, s.tail);
                walker.Restart(item.offset);
                const SWalkItem got = walker.Next(f.bytes.data(), end, false);
                EXPECT_EQ(got.kind, WalkKind::NeedBytes) << item << " cut at " << end;
                EXPECT_LE(got.nOffset, item.offset) << item << " cut at " << end;
                EXPECT_EQ(walker.Position(), got.nOffset);
            }
        }
    }
}

TEST(ChunkWalker, AtTheEndAChunkCutOffAfterItsTagIsTold) {
    const Fixture f = MakeFixture();
    const int n = int(f.bytes.size());
    for (const Search& s : kSearches) {
        std::vector<Item> expected = f.*s.expected;
        expected.pop_back();
        for (int end = f.lastChunk; end < n; ++end) {
            const Walk walk = WalkInPieces(f.bytes, end, s.markers, s.tail, {end / 2});
            EXPECT_EQ(walk.items, expected) << "end at " << end;
            // Fewer than 8 bytes of a tag are no tag: they are passed over.
            const int held = end - f.lastChunk;
            EXPECT_EQ(walk.cutOff, held >= 8 ? held : 0) << "end at " << end;
        }
    }
}

TEST(ChunkWalker, LooksForMarkersFromWhenItIsAsked) {
    const Fixture f = MakeFixture();
    const Item& firstChunk = f.none[0];
    CChunkWalker walker;
    const SWalkItem chunk = walker.Next(f.bytes.data(), int(f.bytes.size()), true);
    EXPECT_EQ(chunk.kind, WalkKind::Chunk);
    EXPECT_EQ(chunk.nOffset, firstChunk.offset);
    walker.SetMarkers(MarkerSearch::Any);
    std::vector<int> markers;
    for (SWalkItem item = walker.Next(f.bytes.data(), int(f.bytes.size()), true);
         item.kind != WalkKind::NeedBytes;
         item = walker.Next(f.bytes.data(), int(f.bytes.size()), true))
        if (item.kind == WalkKind::KeyMarker)
            markers.push_back(item.nOffset);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0], f.any[3].offset);
    EXPECT_EQ(markers[1], f.any[5].offset);
}
