// Single-node selection by path in a TinyXML document, the part of XPath that the updater's XML
// class uses, and the path of an element in the same form.
//
//   path      = ["/"] step *("/" step)      a leading "/" starts at the document
//   step      = (name | "*" | "." | "..") [predicate]
//   predicate = "[" n "]"                    the n-th such child element, counting from 1
//             | "[@" name "='" value "']"    (or with double quotes) the attribute has the value
//
//   TiXmlElement* info = SelectElement(root, "info[@ver='1.0.0.3']");
//   std::string path = ElementPath(info);      // "/root/info[2]": SelectElement(doc, path) == info
#pragma once
#include <tinyxml.h>

#include <string>

// The first element, in document order, that the path selects from `context`; null when none or
// when the path is not of the form above.
TiXmlElement* SelectElement(TiXmlNode* context, const std::string& path);
// The path of the element from its document, each step with its position among the siblings of
// its name.
std::string ElementPath(const TiXmlElement* element);
