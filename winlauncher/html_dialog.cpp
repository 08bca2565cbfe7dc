/*
 * Loads mshtml.dll for the length of one call, looks up ShowHTMLDialog in it and runs it on a URL
 * moniker made from the address. A missing library or entry point is an ordinary result,
 * hdNoViewer, while a failing moniker or dialog is thrown with the text of its HRESULT.
 */
#include "winlauncher/html_dialog.h"

#include <oleauto.h>
#include <urlmon.h>

#include <cstring>

#include "formats/error.h"
#include "platform/win32/wide.h"

namespace zen {
namespace {

// SHOWHTMLDIALOGFN of mshtmhst.h.
using TShowHtmlDialog = HRESULT(STDAPICALLTYPE*)(HWND, IMoniker*, VARIANT*, WCHAR*, VARIANT*);

[[noreturn]] void ThrowHtmlError(const char* step, HRESULT code) {
  throw EPlatformError(
      ecHtml, std::string(step) + ": " + SystemErrorText(static_cast<unsigned long>(code)));
}

// The library, released when the dialog is done whatever happened.
struct TLibrary {
  HMODULE Handle;
  ~TLibrary() {
    if (Handle != nullptr) FreeLibrary(Handle);
  }
};

}  // namespace

THtmlDialogResult ShowSystemHtmlDialog(HWND owner, const std::string& url) {
  const TLibrary mshtml{LoadLibraryW(L"mshtml.dll")};
  if (mshtml.Handle == nullptr) return hdNoViewer;
  const FARPROC entry = GetProcAddress(mshtml.Handle, "ShowHTMLDialog");
  if (entry == nullptr) return hdNoViewer;
  TShowHtmlDialog show;
  static_assert(sizeof(show) == sizeof(entry));
  // The bytes are copied because the two function pointer types are unrelated; the assertion above
  // keeps their sizes equal.
  memcpy(&show, &entry, sizeof(show));

  IMoniker* moniker = nullptr;
  const HRESULT made = CreateURLMoniker(nullptr, Utf8ToWide(url).c_str(), &moniker);
  if (FAILED(made)) ThrowHtmlError("The page's address cannot be used", made);

  VARIANT argument;
  VariantInit(&argument);
  argument.vt = VT_BSTR;
  argument.bstrVal = SysAllocString(L"");
  VARIANT result;
  VariantInit(&result);
  const HRESULT shown = show(owner, moniker, &argument, nullptr, &result);
  // The variants and the moniker are released before the result is tested, since ThrowHtmlError
  // does not return.
  VariantClear(&argument);
  VariantClear(&result);
  moniker->Release();
  if (FAILED(shown)) ThrowHtmlError("The page viewer cannot show the page", shown);
  return hdShown;
}

}  // namespace zen
