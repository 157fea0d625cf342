/*
 * Runs a trace from source to output: TraceReader yields records, Timeline turns each into an
 * event, and the printer chosen by the options writes it. When the header fails, nothing is
 * printed; a later problem leaves the events before it in the output.
 */
#include "decode.h"

#include <memory>
#include <vector>

namespace rvtrace {
namespace {

int ExitCodeOf(ReadStatus status)
{
    switch (status) {
    case ReadStatus::kOk:
    case ReadStatus::kEnd: return kExitOk;
    case ReadStatus::kNotATrace: return kExitNotATrace;
    case ReadStatus::kTruncated: return kExitTruncated;
    case ReadStatus::kCorrupt: return kExitCorrupt;
    case ReadStatus::kReadError: return kExitUnreadable;
    }
    return kExitCorrupt;
}

}  // namespace

int DecodeTrace(ByteSource &source, const Options &options, std::ostream &out, std::string &problem)
{
    problem.clear();
    TraceReader reader(source);
    std::vector<std::string> header;
    ReadStatus status = reader.ReadHeader(header);
    if (status != ReadStatus::kOk) {
        problem = reader.Problem();
        return ExitCodeOf(status);
    }
    std::unique_ptr<Printer> printer;
    if (options.json)
        printer = std::make_unique<JsonPrinter>(out, options);
    else
        printer = std::make_unique<TextPrinter>(out, options);
    printer->Header(header);

    Timeline timeline;
    Record record;
    while ((status = reader.Next(record)) == ReadStatus::kOk)
        printer->Print(timeline.Apply(record));
    // Also runs after a read problem, because JsonPrinter closes its document here; a truncated
    // trace would otherwise leave the JSON unfinished.
    printer->Finish(timeline.OpenScopes());
    if (status != ReadStatus::kEnd)
        problem = reader.Problem();
    return ExitCodeOf(status);
}

}  // namespace rvtrace
