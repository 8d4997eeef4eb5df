/*
 * Builds the failed-post text from the last error, so call it immediately.
 */
#include "engine/EngineMessages.h"

#include "platform/MsgQueue.h"

std::string PostFailedText()
{
    return "PostThreadMessage : Err. " + std::to_string(vyr::getLastError()) + "! (" +
           std::to_string(vyr::ERROR_INVALID_THREAD_ID) + ")";
}
