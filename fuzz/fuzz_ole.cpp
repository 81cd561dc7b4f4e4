// Fuzzes the compound-file reader: the input is an OLE object's compound file, whose preview is
// taken (DIFAT, FAT, mini FAT, directory, presentation, CONTENTS and native streams), and whose
// streams are looked up by name as the preview does.

#include "pstcore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pst_ole_preview preview = pst_ole_object_preview(data, size);
    pst_ole_preview_free(&preview);

    pst_cfb f = pst_cfb_open(data, size);
    if (f.bytes) {
        pst_data d = pst_cfb_find_stream(&f, "CONTENTS");
        pst_data_free(&d);
        d = pst_cfb_read_chain(f.first_dir_sector, &f);
        pst_data_free(&d);
    }
    pst_cfb_close(&f);
    return 0;
}
