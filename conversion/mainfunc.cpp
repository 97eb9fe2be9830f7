// The conversion from end to end.
#include "conversion/dualslab.h"
#include "conversion/dualslabstages.h"

namespace dualslab {

// Runs the stages in order, each feeding the next, and touches the output path only in the last,
// so an earlier failure leaves it unchanged. The views point into the reduced picture, which must
// therefore live until the layers are built. The context carries the palette from its making to
// the file's colour table.
std::string mainfunc(const std::string& picpath, const std::string& voxpath, std::int64_t w1,
                     std::int64_t d1, std::int64_t d2, bool removehide) {
    convcontext ctx;
    ctx.limitalpha = 31;
    ctx.removehide = removehide;

    const picture imgbufpic = imgload(picpath);
    ctx.palette = getpalette(imgbufpic);

    const auto [imgfront, imgrear, img1h, img1w] = splitpicture(imgbufpic, w1);
    const layergrid ck3d = img3dfr(ctx, imgfront, imgrear, img1w, img1h, d1, d2);
    const auto [zlen, ylen, xlen] = measuregrid(ck3d);

    auto [vtx00, minx, miny, minz, maxx, maxy, maxz] = voxmake(ctx, ck3d, xlen, ylen, zlen);
    // This has to come before the sizes: the box of no voxel would give 0 - 99999999 + 1 =
    // -99999998.
    if (vtx00.size() == 0) {
        // An empty front view leaves the layers no column at all: say so
        // rather than blame the pixels' alpha.
        if (xlen == 0)
            throw conversionerror("no voxel to write: the front view has no columns (w1 " + std::to_string(w1) +
                                  " splits the picture of " + std::to_string(imgbufpic.width) +
                                  " columns at its left edge)");
        throw conversionerror("no voxel to write: none of the pixels that the layers read has an alpha above " +
                              std::to_string(ctx.limitalpha));
    }
    const std::int64_t sizex = axissize(minx, maxx);
    const std::int64_t sizey = axissize(miny, maxy);
    const std::int64_t sizez = axissize(minz, maxz);
    voxellist vtx = minusmin(std::move(vtx00), minx, miny, minz);

    // The list is moved in because the file is assembled around the records in its own storage.
    const voxbytes buf = voxfile(ctx, sizex, sizey, sizez, std::move(vtx));
    writevox(voxpath, buf.bytes());
    return voxpath;
}

}  // namespace dualslab
