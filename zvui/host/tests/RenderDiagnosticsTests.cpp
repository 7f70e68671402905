/*
 * Checks the one-line render report and the counters behind it. Each test feeds events into its
 * own RenderDiagnostics record, takes a snapshot, formats it and reads the fields back by name.
 * The order of calls matters within a record, because fallbacks and the current back end depend on
 * what was recorded before. The count of live editors is shared by all records in the process, so
 * the tests compare it with a value read at run time instead of a fixed number.
 */
#include "zvui/host/RenderDiagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <map>
#include <sstream>

namespace zvui
{
namespace
{

// Splits at each bar and then at the first equals sign, so a value may itself contain an equals
// sign. An empty value stays as an empty string, and a repeated key keeps its last value. A piece
// without an equals sign is stored under its whole text, since npos + 1 wraps to 0.
std::map<std::string, std::string> fieldsOf(const std::string& line)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(line);
    std::string piece;
    while (std::getline(in, piece, '|'))
    {
        const auto equals = piece.find('=');
        fields[piece.substr(0, equals)] = piece.substr(equals + 1);
    }
    return fields;
}

std::string reportOf(const RenderDiagnostics& diagnostics)
{
    return RenderDiagnostics::formatReport(diagnostics.snapshot());
}

TEST(RenderDiagnostics, ReportOfAFreshRecordHasEveryKeyInOrder)
{
    RenderDiagnostics diagnostics("Nurvo", "1.2.3");
    diagnostics.setSurface({1000, 620}, 1.5f);
    const std::string line = reportOf(diagnostics);
    // The whole line is compared because a map of fields would hide a change in the order of keys.
    // A record without frames prints 0.000 for both percentiles.
    EXPECT_EQ(line, "product=Nurvo|version=1.2.3|backend=None|preference=Automatic|adapter=|fallbacks=0|"
                    "device_losses=0|recoveries=0|recovery_exhausted=false|fallback_reason=|frame_count=0|"
                    "frame_p50_ms=0.000|frame_p95_ms=0.000|logical_width=1000.000|logical_height=620.000|"
                    "backing_scale=1.500|live_editors=" +
                        std::to_string(RenderDiagnostics::liveEditors()) +
                        "|adapter_id=|last_gpu_adapter=|native_code=0x00000000|recovery_waiting=false|"
                        "recovery_attempts=0");
}

// Times go in as microseconds and print as milliseconds. With 20 samples the 50th percentile is
// rank 10 and the 95th is rank 19, with no averaging between neighbours. Percentile 0 gives the
// smallest sample, and a NaN request gives 0.
TEST(RenderDiagnostics, FramePercentilesUseNearestRankOverTheRing)
{
    {
        RenderDiagnostics diagnostics("p", "v");
        diagnostics.recordFrameTime(16667);
        const auto fields = fieldsOf(reportOf(diagnostics));
        EXPECT_EQ(fields.at("frame_p50_ms"), "16.667");
        EXPECT_EQ(fields.at("frame_p95_ms"), "16.667");
    }
    {
        RenderDiagnostics diagnostics("p", "v");
        for (uint64_t i = 1; i <= 20; ++i)
            diagnostics.recordFrameTime((21 - i) * 1000); // order does not matter
        const auto fields = fieldsOf(reportOf(diagnostics));
        EXPECT_EQ(fields.at("frame_p50_ms"), "10.000");
        EXPECT_EQ(fields.at("frame_p95_ms"), "19.000");
        EXPECT_EQ(diagnostics.percentile(100.0), 20.0f);
        EXPECT_EQ(diagnostics.percentile(0.0), 1.0f);
        EXPECT_EQ(diagnostics.percentile(std::nan("")), 0.0f);
    }
    {
        // The ring keeps 512 samples, so 600 frames push out the first 88, which are the slow
        // ones. The 95th percentile then sees only 1 ms frames, while frame_count still counts all
        // 600.
        RenderDiagnostics diagnostics("p", "v");
        for (uint64_t i = 0; i < 600; ++i)
            diagnostics.recordFrameTime(i < 88 ? 1'000'000 : 1000); // the first 88 are overwritten
        const auto fields = fieldsOf(reportOf(diagnostics));
        EXPECT_EQ(fields.at("frame_count"), "600");
        EXPECT_EQ(fields.at("frame_p95_ms"), "1.000");
    }
}

TEST(RenderDiagnostics, FallbacksAndDeviceLossesAreCountedOnce)
{
    RenderDiagnostics diagnostics("p", "v");
    diagnostics.setBackend(static_cast<uint8_t>(RenderBackendKind::Gpu), 0, "GPU");
    const RenderResult fallback{RendererError::None, RenderBackendKind::Raster,
                                RenderBackendError::InvalidNativeSurface};
    // The first result moves the back end from Gpu to Raster and counts as a fallback. The same
    // result again finds Raster already active and adds nothing.
    diagnostics.recordError(fallback);
    diagnostics.recordError(fallback);
    auto fields = fieldsOf(reportOf(diagnostics));
    EXPECT_EQ(fields.at("fallbacks"), "1");
    EXPECT_EQ(fields.at("fallback_reason"), "None: InvalidNativeSurface");
    EXPECT_EQ(fields.at("backend"), "Raster");

    // A lost device has its own counter. The result names Gpu, so the reported back end moves back
    // to Gpu without touching the fallback count.
    diagnostics.recordError(
        {RendererError::FrameDropped, RenderBackendKind::Gpu, RenderBackendError::DeviceLost});
    fields = fieldsOf(reportOf(diagnostics));
    EXPECT_EQ(fields.at("device_losses"), "1");
    EXPECT_EQ(fields.at("fallbacks"), "1");
    EXPECT_EQ(fields.at("backend"), "Gpu");

    // Of three recovery steps only one adds to recoveries, so a scheduled retry or giving up is
    // not mistaken for a success.
    diagnostics.noteRecovery(static_cast<uint8_t>(RecoveryStep::Restored));
    diagnostics.noteRecovery(static_cast<uint8_t>(RecoveryStep::RetryScheduled));
    diagnostics.noteRecovery(static_cast<uint8_t>(RecoveryStep::Exhausted));
    fields = fieldsOf(reportOf(diagnostics));
    EXPECT_EQ(fields.at("recoveries"), "1");
    EXPECT_EQ(fields.at("recovery_exhausted"), "true");
}

TEST(RenderDiagnostics, TextsCannotBreakTheLineAndCodesPrintAsEightHexDigits)
{
    RenderDiagnostics diagnostics("a|b\nc", "v\r");
    // Back end 9 and preference 7 lie outside their name tables, so the report must print the
    // unknown names for them.
    diagnostics.setBackend(9, 7, "Adapter | with bar");
    // The code is a 32-bit value sign-extended to 64 bits; only its low 32 bits may be printed,
    // giving 0x887a0005 rather than sixteen digits.
    diagnostics.setAdapterIdentity("id", "last", static_cast<int64_t>(0xFFFFFFFF887A0005ull), true, 3);
    const std::string line = reportOf(diagnostics);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto fields = fieldsOf(line);
    // Bars and line breaks each become one underscore. A bar left in a value would split it into
    // two fields.
    EXPECT_EQ(fields.at("product"), "a_b_c");
    EXPECT_EQ(fields.at("version"), "v_");
    EXPECT_EQ(fields.at("adapter"), "Adapter _ with bar");
    EXPECT_EQ(fields.at("backend"), "UnknownBackend");
    EXPECT_EQ(fields.at("preference"), "UnknownPreference");
    EXPECT_EQ(fields.at("native_code"), "0x887a0005");
    EXPECT_EQ(fields.at("recovery_waiting"), "true");
    EXPECT_EQ(fields.at("recovery_attempts"), "3");
}

TEST(RenderDiagnostics, LiveEditorsCountsRecords)
{
    // Records living elsewhere in the process are already in this count, so the test checks the
    // rise by two and the return to the old value.
    const int32_t before = RenderDiagnostics::liveEditors();
    {
        RenderDiagnostics first("p", "v");
        RenderDiagnostics second("p", "v");
        EXPECT_EQ(fieldsOf(reportOf(second)).at("live_editors"), std::to_string(before + 2));
    }
    EXPECT_EQ(RenderDiagnostics::liveEditors(), before);
}

// 17 and 22 are the last codes with a name; the next number in each table must give the unknown
// name instead of reading past the end.
TEST(RenderDiagnostics, ErrorNamesCoverBothTablesAndTheirEnds)
{
    EXPECT_EQ(rendererErrorName(17), "SurfaceBusy");
    EXPECT_EQ(rendererErrorName(18), "UnknownRendererError");
    EXPECT_EQ(backendErrorName(22), "ShaderCompilerUnusable");
    EXPECT_EQ(backendErrorName(23), "UnknownRendererBackendError");
}

} // namespace
} // namespace zvui
