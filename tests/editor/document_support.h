// What the document's tests share: a document opened from text, and its keys
// as one list to compare (values to the bit).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editor/document/document.h"

// A document opened from text, failing the test when the text is refused.
inline Document open_text(const std::string& text) {
    Document doc;
    doc_init(&doc);
    std::string error;
    EXPECT_TRUE(doc_open_text(&doc, text, "test", &error)) << error;
    return doc;
}

// The keys of every track, as one comparable list.
inline std::vector<std::vector<TrackKey>> keys_of(const Document& doc) {
    std::vector<std::vector<TrackKey>> all;
    for (const DocTrack& t : doc.tracks) all.push_back(t.keys);
    return all;
}

inline bool same_keys(const std::vector<std::vector<TrackKey>>& a, const std::vector<std::vector<TrackKey>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t t = 0; t < a.size(); t++) {
        if (a[t].size() != b[t].size()) return false;
        for (size_t k = 0; k < a[t].size(); k++)
            if (a[t][k].row != b[t][k].row || a[t][k].type != b[t][k].type ||
                memcmp(&a[t][k].value, &b[t][k].value, 4) != 0)
                return false;
    }
    return true;
}
