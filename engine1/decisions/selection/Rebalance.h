#pragma once

#include "engine1/decisions/notes/Selection.h"
#include "engine1/decisions/selection/OctaveEvidence.h"

#include <filesystem>
#include <vector>

namespace nurvo::engine1
{

// Whether the candidates move up an octave: "rebal.tree" judges 135 numbers comparing stream 0 with the
// "lower" decode one octave up (how many stream-0 notes have such a partner that stream 0 lacks, their spread
// over pitch and time, how the partners agree, what the evidence rows say about partnered and other notes).
// emaRows and lowRows are the evidence rows of stream 0 on the "ema" and "lower" maps, `lower` the sorted
// "lower" decode and evidence its octave evidence at +12. Too few partnered notes answer false before the
// table is opened.
bool rebalance(const Streams& streams, const std::vector<Note>& lower,
               const std::vector<std::vector<double>>& emaRows, const std::vector<std::vector<double>>& lowRows,
               const OctaveEvidence& evidence, const std::filesystem::path& folder);

// The 135 values "rebal.tree" reads (the gate not applied).
std::vector<double> rebalanceFeatures(const Streams& streams, const std::vector<Note>& lower,
                                      const std::vector<std::vector<double>>& emaRows,
                                      const std::vector<std::vector<double>>& lowRows,
                                      const OctaveEvidence& evidence);

} // namespace nurvo::engine1
