// The compiled-in 32 × 32 PNG decoded by the Windows Imaging Component.
#include "platform/icon.h"

// clang-format off
#include <windows.h>  // before the other system headers, which build on it
// clang-format on
#include <objbase.h>
#include <wincodec.h>

#include "assets/asset_table.h"
#include "platform/windows/com_ptr.h"

namespace sv::platform {

Result<std::vector<std::uint8_t>> default_icon_rgba() {
  using windows::ComPtr;
  const auto* entry = assets::find_asset(assets::app_icons(), "/32x32.png");
  if (!entry) return Fail("the default icon is missing");
  // Any thread: COM is joined for the call, or used as the thread already has it.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  struct Leave {
    HRESULT joined;
    ~Leave() {
      if (SUCCEEDED(joined)) ::CoUninitialize();
    }
  } leave{com};

  std::vector<std::uint8_t> pixels;
  UINT width = 0, height = 0;
  {
    ComPtr<IWICImagingFactory> factory;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICBitmapSource> bgra;
    HRESULT result = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IWICImagingFactory, factory.out_void());
    if (SUCCEEDED(result)) result = factory->CreateStream(stream.out());
    if (SUCCEEDED(result)) {
      result = stream->InitializeFromMemory(const_cast<BYTE*>(entry->data.data()),
                                            static_cast<DWORD>(entry->data.size()));
    }
    if (SUCCEEDED(result)) {
      result = factory->CreateDecoderFromStream(stream.get(), nullptr,
                                                WICDecodeMetadataCacheOnDemand, decoder.out());
    }
    if (SUCCEEDED(result)) result = decoder->GetFrame(0, frame.out());
    // Straight (not premultiplied) alpha, in the byte order every decoder can convert to.
    if (SUCCEEDED(result)) {
      result = ::WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.get(), bgra.out());
    }
    if (SUCCEEDED(result)) result = bgra->GetSize(&width, &height);
    if (SUCCEEDED(result)) {
      pixels.resize(static_cast<std::size_t>(width) * height * 4);
      result =
          bgra->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size()), pixels.data());
    }
    if (FAILED(result)) {
      return Fail("the default icon cannot be read (error 0x" + [&] {
        char hex[9];
        std::snprintf(hex, sizeof(hex), "%08lx", static_cast<unsigned long>(result));
        return std::string(hex);
      }() + ")");
    }
  }
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
  return pixels;
}

}  // namespace sv::platform
