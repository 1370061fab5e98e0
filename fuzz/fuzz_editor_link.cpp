// Fuzzes the editor's reading of what a demo sends (link_parse), on bytes in
// memory: the input is fed in pieces whose sizes come from its first byte, so
// greetings, requests and rows are cut at every place. Whatever comes, the
// parser must never hold more than one command's worth of bytes, count its
// requests in order, and refuse nothing after it has refused once.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "editor/link/link.h"
#include "sync/editor_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    size_t piece = (size_t)data[0] % 32 + 1;
    const char* bytes = (const char*)data + 1;
    size_t left = size - 1;
    LinkParser parser;
    link_parser_init(&parser);
    std::vector<LinkEvent> events;
    int32_t requests = 0;
    while (left > 0) {
        size_t n = left < piece ? left : piece;
        std::string error;
        size_t first = events.size();
        bool ok = link_parse(&parser, bytes, n, &events, &error);
        for (size_t i = first; i < events.size(); i++) {
            const LinkEvent& e = events[i];
            if (e.kind == LINK_EVENT_TRACK_REQUEST && (e.index != requests++ || e.text.empty() || e.text.size() > LINK_NAME_MAX))
                abort();
        }
        if (parser.pending.size() > EDITOR_TRACK_REQUEST_HEADER_SIZE + LINK_NAME_MAX + piece) abort();
        if (!ok) {
            if (error.empty()) abort();
            break;
        }
        bytes += n;
        left -= n;
    }
    return 0;
}
