#include "editor/text_tool.h"

namespace velnor {

TextTool::TextTool(ToolContext& context) : context_(context) {}

}  // namespace velnor
