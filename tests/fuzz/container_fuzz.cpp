// Containers from anyone: arbitrary bytes through the header parser (on the bytes themselves,
// no file needed), then as a container file through header reading, qmvinfo's report and a
// decrypt of whatever passes the seal check (the seed containers are sealed with the empty
// password).
#include <algorithm>
#include <string>

#include "app/container_report.h"
#include "container/file_pipeline.h"
#include "container/header_fields.h"
#include "container/header_reader.h"
#include "container/password_digest.h"
#include "container/rotation_random.h"
#include "tests/fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto record = qmv::AllocateDRMHeader();
    std::copy_n(data, std::min(size, qmv::kHeaderSize), record->bytes.begin());
    qmv::ParseHeaderFields(*record);
    qmv::CheckDRMHeader(*record, "");

    const qmv::fuzzing::MemoryFile file(data, size);
    auto header = qmv::AllocateDRMHeader();
    const qmv::DRMStatus status = qmv::ReadDRMHeader(file.Path(), header.get(), "");
    qmv::GetHeaderFileName(header.get());

    auto report_header = qmv::AllocateDRMHeader();
    const qmv::ContainerReport report =
        qmv::InspectContainer(file.Path(), qmv::PasswordCheck(""), *report_header);
    qmv::FormatReportText(report);
    qmv::FormatReportJson(report);

    if (status == qmv::DRM_OK) {
        const qmv::fuzzing::MemoryFile target(nullptr, 0);
        qmv::RotationRandom random;
        qmv::DecryptFile(file.Path(), target.Path(), "", random, nullptr);
    }
    return 0;
}
