// The system's modal HTML dialog: MSHTML's ShowHTMLDialog with a URL moniker of URLMON. The
// calling thread must have COM initialised (the launcher's entry does it).
#pragma once

#include <windows.h>

#include <string>

namespace zen {

enum THtmlDialogResult {
  hdShown,     // the dialog showed the page and was closed
  hdNoViewer,  // the system has no HTML dialog (no mshtml.dll, or no ShowHTMLDialog in it)
};

// Shows url (a web address or a local path) in the modal HTML dialog owned by owner, with an
// empty string as the dialog's argument. Throws EPlatformError (ecHtml) with the system's text
// when the moniker cannot be made or the dialog refuses the page.
THtmlDialogResult ShowSystemHtmlDialog(HWND owner, const std::string& url);

}  // namespace zen
