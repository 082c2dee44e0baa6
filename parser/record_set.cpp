/*
 * Writes a data set as a JSON object, fills one from JSON, and compares and copies sets. The link
 * to the parent goes out as the parent's id, but neither reading nor cloning sets it, so whoever
 * needs the link must restore it.
 */
#include "parser/record_set.h"

#include "parser/json_writer.h"

namespace velkor {

TRecordSet::TRecordSet(std::string label, std::string desc, TRecordSet* parentSet, bool isRaw, bool isSynchronized,
                       bool isProcessed)
    : TRecordGeneric(0, -1),
      sLabel(std::move(label)),
      description(std::move(desc)),
      parent(parentSet),
      raw(isRaw),
      synchronized(isSynchronized),
      processed(isProcessed) {}

std::string TRecordSet::asJSONString() const {
    std::string out;
    JsonObjectWriter w(out);
    writeId(w);
    // Takes the parent's id as it stands now: the parent must still exist and already carry its
    // final number.
    if (parent) w.integer("parent", parent->id);
    w.text("label", sLabel)
        .text("description", description)
        .boolean("raw", raw)
        .boolean("synchronized", synchronized)
        .boolean("processed", processed)
        .text("script", script);
    w.close();
    return out;
}

bool TRecordSet::readFromJSON(const TJSONValue& v) {
    id = v.readInt("id", -1);
    sLabel = v.readText("label", "");
    description = v.readText("description", "");
    // A missing "raw" reads as true, although the member itself starts as false.
    raw = v.readBool("raw", true);
    synchronized = v.readBool("synchronized", false);
    processed = v.readBool("processed", false);
    script = v.readText("script", "");
    return true;
}

bool TRecordSet::isIdentical(const TRecordSet& o) const {
    return sLabel == o.sLabel && description == o.description && raw == o.raw && synchronized == o.synchronized &&
           processed == o.processed;
}

std::unique_ptr<TRecordSet> TRecordSet::clone() const {
    auto copy = std::make_unique<TRecordSet>();
    // Any negative id becomes -1, so -5 is not carried over.
    copy->id = id >= 0 ? id : -1;
    copy->sLabel = sLabel;
    copy->description = description;
    copy->raw = raw;
    copy->synchronized = synchronized;
    copy->processed = processed;
    copy->script = script;
    return copy;
}

}  // namespace velkor
