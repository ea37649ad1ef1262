#pragma once
// The toolkit's own texts (the open dialog, the message boxes' buttons, the help button's caption) in
// the program's language.
#include <string>

// Installs Qt's catalogue qtbase_<langue> from Qt's translations folder, falling back to the first two
// letters of the code. Needs the application object. False when no catalogue was found: the toolkit's
// texts then stay English.
bool ChargeTraductionQt(const std::string& langue);
