/*
 * Forwards each conversion call to one inner converter, which starts as the ACM one and is swapped
 * in Open for the built-in ADPCM one if ACM reports the conversion as not possible. After Close
 * there is no inner converter, so the calls return an error.
 */
#include "wavelib/buffer_manager.h"

#include "wavelib/acm_buffer.h"
#include "wavelib/adpcm_buffer.h"

#include <platform/com.h>

namespace WaveLibrary {

CCBufferManager::CCBufferManager() : inner(std::make_unique<CACMBuffer>()) {}

LONG CCBufferManager::Open(WAVEFORMATEX* format) {
    if (!inner)
        return E_FAIL;
    LONG result = inner->Open(format);
    if (result != LONG(ACMERR_NOTPOSSIBLE))
        return result;
    auto adpcm = std::make_unique<CADPCMBuffer>();
    // SetSource copies the format, so the new converter does not depend on the one that the move
    // below destroys.
    adpcm->SetSource(inner->sourceFormat);
    if (adpcm->Open(format) != 0)
        return LONG(ACMERR_NOTPOSSIBLE);
    inner = std::move(adpcm);
    return 0;
}

LONG CCBufferManager::SetSource(WAVEFORMATEX* format) {
    return inner ? inner->SetSource(format) : E_FAIL;
}

LONG CCBufferManager::Prepare(LONG sourceBytes, LONG destBytes) {
    return inner ? inner->Prepare(sourceBytes, destBytes) : E_FAIL;
}

LONG CCBufferManager::GetOutput(BYTE** data, LONG* length) {
    return inner ? inner->GetOutput(data, length) : -1;
}

LONG CCBufferManager::Convert(const BYTE* data, LONG length) {
    return inner ? inner->Convert(data, length) : E_FAIL;
}

void CCBufferManager::Close() {
    inner.reset();
}

} // namespace WaveLibrary
