/*
 * Runs the synchronisation in a fixed order: check the logger clock, shift the times if needed,
 * sort the measurements, settle the input and output sets, then make one pass over the
 * measurements. That pass remembers the last value seen per quantity and fills the anchors lying
 * between it and the next value. Clock recovery has to come before sorting, because it walks the
 * measurements file by file and changes their times. Failures inside the run end as onError
 * messages, so the thread body can go on to onFinished.
 */
#include "parser/synchronizer.h"

#include <cmath>
#include <exception>
#include <unordered_map>
#include <vector>

#include "base/date_time.h"
#include "base/error.h"

namespace velkor {

void TSynchronizer::start() {
    thread_.start([this] {
        runSynchronize();
        // onFinished also follows a run that ended in an error. An exception leaving the handler
        // is swallowed, because nothing else in this thread body would catch it.
        try {
            if (onFinished) onFinished(this);
        } catch (...) {
        }
    });
}

void TSynchronizer::runSynchronize() {
    try {
        if (!velkorProject) throw Error("No project to synchronize has been set.");
        if (!clockIsValid()) {
            if (onWarning) onWarning(this, "Internal clock failure detected, starting recovery.");
            recoverClock();
        }
        velkorProject->sortMeasurements();
        if (!syncQuantity) {
            if (onError) onError(this, "No quantity to synchronize to has been set.");
            return;
        }
        if (velkorProject->sets.empty()) {
            if (onError) onError(this, "No sets are available, synchronizing is not possible.");
            return;
        }
        // The last set is picked before the output set is appended below; in the other order the
        // new set would become its own input.
        if (!inputSet) inputSet = velkorProject->sets.back().get();
        if (!outputSet) {
            auto set = inputSet->clone();
            set->synchronized = true;
            set->sLabel = "Synchronized data";
            set->description = "Data synchronized on " + syncQuantity->qLabel + ".";
            // The raw pointer is taken before the move, since the local owner is empty once the
            // project holds the set.
            outputSet = set.get();
            velkorProject->sets.push_back(std::move(set));
        }
        synchronizeData();
    } catch (const Error& e) {
        if (onError) onError(this, e.what());
    } catch (const std::exception& e) {
        if (onError) onError(this, std::string("Unexpected error: ") + e.what());
    } catch (...) {
        if (onError) onError(this, "Unexpected error.");
    }
}

bool TSynchronizer::clockIsValid() const {
    const TDateTime restart = encodeDate(2000, 1, 1);
    // Times count in days, so 1.0 reaches one day to either side. A single measurement in that
    // range sends the whole project through recoverClock.
    for (const auto& m : velkorProject->measurements)
        if (std::fabs(m->timestamp - restart) < 1.0) return false;
    return true;
}

void TSynchronizer::recoverClock() {
    const std::vector<TRecordQuantity*> dates = velkorProject->getQuantities("GPS", "Date");
    bool shiftKnown = false;
    double shift = 0;
    std::int32_t fileNr = -1;
    std::vector<TRecordMeasurement*> waiting;
    // The measurements of one file must stand together here, because a change of fileNr discards
    // the shift found so far.
    for (const auto& m : velkorProject->measurements) {
        if (m->fileNr != fileNr) {
            // Each file has its own clock offset; a file without GPS date keeps its times.
            shiftKnown = false;
            waiting.clear();
            fileNr = m->fileNr;
        }
        if (shiftKnown) {
            m->timestamp += shift;
            continue;
        }
        // Measurements ahead of the file's first GPS date wait until the shift is known. The one
        // holding the date waits too and so moves with them: logger time 10.25 and GPS time 500.75
        // give a shift of 490.5, and a waiting 10.0 becomes 500.5.
        waiting.push_back(m.get());
        for (const TRecordQuantity* q : dates) {
            const TRecordData* d = m->getData(q, nullptr);
            if (!d) continue;
            shift = unixMsToDateTime(d->value) - m->timestamp;
            shiftKnown = true;
            for (TRecordMeasurement* w : waiting) w->timestamp += shift;
            waiting.clear();
            break;
        }
    }
}

void TSynchronizer::synchronizeData() {
    auto& quantities = velkorProject->quantities;
    const std::size_t quantityCount = quantities.size();
    std::unordered_map<const TRecordQuantity*, std::uint32_t> quantityIndex;
    quantityIndex.reserve(quantityCount * 2);
    for (std::size_t i = 0; i < quantityCount; ++i)
        quantityIndex.emplace(quantities[i].get(), static_cast<std::uint32_t>(i));

    struct Previous {
        const TRecordData* value = nullptr;
        double time = 0;
    };
    std::vector<Previous> previous(quantityCount);

    // Anchors in time order, with a bit per quantity that the anchor holds (in any set).
    const std::size_t words = (quantityCount + 63) / 64;
    std::vector<TRecordMeasurement*> anchors;
    std::vector<double> anchorTimes;
    std::vector<std::uint64_t> anchorHolds;
    // The bits of anchor a start at word a * words. With 70 quantities words is 2, so quantity 66
    // of anchor 3 is bit 2 of word 7.
    auto holds = [&](std::size_t a, std::uint32_t q) { return (anchorHolds[a * words + q / 64] >> (q % 64)) & 1u; };
    auto markHeld = [&](std::size_t a, std::uint32_t q) {
        anchorHolds[a * words + q / 64] |= std::uint64_t{1} << (q % 64);
    };

    const double maxDiff = static_cast<double>(maxTimeDifference);
    const auto total = velkorProject->measurements.size();
    struct Item {
        std::uint32_t quantity;
        const TRecordData* value;
    };
    std::vector<Item> items;
    std::size_t count = 0;
    for (const auto& mp : velkorProject->measurements) {
        TRecordMeasurement& m = *mp;
        ++count;
        // An anchor only receives values and the other measurements only supply them. The data
        // vectors that grow below are therefore not the one being walked, and the pointers kept in
        // previous come from measurements that this pass leaves unchanged.
        if (m.hasQuantity(syncQuantity)) {
            anchors.push_back(&m);
            anchorTimes.push_back(m.timestamp);
            anchorHolds.resize(anchorHolds.size() + words, 0);
            for (const auto& d : m.data)
                if (const auto it = quantityIndex.find(d->quantity); it != quantityIndex.end())
                    markHeld(anchors.size() - 1, it->second);
        } else {
            // The measurement's scalar values of the input set, in project-quantity order and,
            // within one quantity, in data order. Array values take no part.
            items.clear();
            for (const auto& d : m.data) {
                if (d->dSet != inputSet || dynamic_cast<const TRecordDataArray*>(d.get())) continue;
                const auto it = quantityIndex.find(d->quantity);
                if (it == quantityIndex.end()) continue;
                const Item item{it->second, d.get()};
                // The strict comparison while stepping back is what keeps equal quantities in data
                // order.
                auto pos = items.end();
                while (pos != items.begin() && (pos - 1)->quantity > item.quantity) --pos;
                items.insert(pos, item);
            }
            const double tm = m.timestamp;
            for (const Item& item : items) {
                Previous& prev = previous[item.quantity];
                if (prev.value) {
                    const double tp = prev.time;
                    // Walks from the newest anchor back; as times ascend, the first one too early
                    // for this pair ends the walk. With a limit of 30 s, a previous value at 100 s
                    // and this one at 140 s, an anchor at 135 s is skipped (35 s after the
                    // previous), one at 120 s is filled, and one at 105 s stops the loop (earlier
                    // than 110 s). Anchors already holding the quantity keep their value.
                    for (std::size_t a = anchors.size(); a-- > 0;) {
                        const double ta = anchorTimes[a];
                        if (tp > ta || tm - maxDiff > ta) break;
                        if (holds(a, item.quantity) || ta - tp > maxDiff) continue;
                        addSynchronizedValue(*prev.value, *item.value, tp, tm, *anchors[a]);
                        markHeld(a, item.quantity);
                    }
                }
                prev.value = item.value;
                prev.time = tm;
            }
        }
        if (onProgress && count % 1000 == 0)
            onProgress(this, static_cast<float>(static_cast<double>(count) / static_cast<double>(total)));
    }
}

void TSynchronizer::addSynchronizedValue(const TRecordData& p, const TRecordData& n, double t1, double t2,
                                         TRecordMeasurement& anchor) const {
    const double ta = anchor.timestamp;
    // b is the anchor's position between both values: t1 = 10, t2 = 20 and ta = 12 give 0.2, so
    // 100 and 200 interpolate to 120 and the closest is 100. Equal times would divide by zero and
    // count as the middle; at exactly 0.5 smClosest takes the earlier value.
    const double b = t1 != t2 ? (ta - t1) / (t2 - t1) : 0.5;
    double value = 0;
    switch (p.quantity ? p.quantity->synchronisationMethod : smInterpolate) {
        case smInterpolate: value = (1 - b) * p.value + b * n.value; break;
        case smClosest: value = b <= 0.5 ? p.value : n.value; break;
        case smFirst: value = p.value; break;
        case smLast: value = n.value; break;
    }
    anchor.data.push_back(std::make_unique<TRecordData>(p.quantity, outputSet, value));
}

}  // namespace velkor
