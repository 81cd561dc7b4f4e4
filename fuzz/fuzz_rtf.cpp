// Fuzzes compressed RTF: the input is decompressed and the HTML encapsulated in the result is
// extracted. The input is also read directly as RTF text by the extraction and by the RTF-to-HTML
// converter, which reach the tokenizer with any bytes.

#include "pstcore.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pst_data rtf = pst_rtf_decompress(size, data);
    pst_data html = pst_rtf_extract_html(rtf);
    pst_data_free(&html);
    pst_data_free(&rtf);

    pst_data raw{};
    raw.bytes = const_cast<uint8_t *>(data);
    raw.length = (uint32_t)size;
    html = pst_rtf_extract_html(raw);
    pst_data_free(&html);
    html = pst_rtf_to_html(size, data);
    pst_data_free(&html);
    return 0;
}
