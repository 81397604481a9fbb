#pragma once
// The six registry commands of the page, as plain functions over the
// registry store: each resolves PATH, does its one job and gives the result
// code and data text of its answer. Registry failures show only as result
// codes; nothing is traced. Texts are taken as C strings (up to a first
// zero character, as the page's texts always were). User-interface thread.

#include <string>

#include "system/CommandAnswer.h"

CommandAnswer AppRegCreateKey(const std::string& path);
CommandAnswer AppRegDeleteKey(const std::string& path);
CommandAnswer AppRegGetChild(const std::string& path);
CommandAnswer AppRegCreateValue(const std::string& path, const std::string& name,
                                const std::string& type, const std::string& data);
CommandAnswer AppRegDeleteValue(const std::string& path, const std::string& name);
CommandAnswer AppRegGetValue(const std::string& path, const std::string& name);
