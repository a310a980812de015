#include "server/console/catalogue_picture.h"

#include "base/base64.h"
#include "base/picture.h"

namespace server {

base::Result<std::string> cataloguePicture(std::span<const std::uint8_t> pngOrJpeg) {
    const auto decoded = TRY(base::decodePicture(pngOrJpeg));
    const auto png = base::encodePng(base::scaledToFit(decoded, cataloguePictureSide));
    if (png.empty()) {
        return base::Error{"the scaled picture could not be encoded"};
    }
    return base::encodeBase64(png);
}

} // namespace server
