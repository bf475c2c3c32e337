// The game configuration document as the installer stores it and the client
// reads it back: the text of the installed file, the JSON document inside it
// and the record fields taken from that document. Pure code, usable without
// Windows.
#pragma once

#include <string>
#include <string_view>

#include "app/game_config.h"

namespace config_document {

// Reads every document field of |config| from |document| (an object; anything
// else reads as an empty object), each falling back to its default when absent
// or of another type. login_url is |url_switch| instead when that is not
// empty. json_text becomes the styled form of |document|.
void ReadDocument(const Json::Value& document, const std::wstring& url_switch, GameConfig* config);

// The installed file's text: Base64 of the enciphered UTF-8 document, zero
// filled to whole cipher blocks. False for text that does not decipher or
// whose document does not parse (text after the document included).
bool DecodeInstalledText(std::string_view text, Json::Value* document);

}  // namespace config_document
