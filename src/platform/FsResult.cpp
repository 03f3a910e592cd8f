/*
 * Joins action, path and reason into one line; strDetail, when set, replaces strerror's text.
 */
#include "platform/FsResult.h"

#include <cstring>

std::string FsResult::Message() const {
    std::string text = strAction.empty() ? strPath : strAction + " " + strPath;
    text += ": ";
    text += strDetail.empty() ? std::string(std::strerror(nCode)) : strDetail;
    return text;
}
