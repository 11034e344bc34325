// Scrolling a page made of panels that grow with their contents: a panel
// scrolled wholly out of view keeps its height, so the page keeps its size
// and its scroll.
#include <cstring>
#include <string>

#include <imgui_internal.h>

#include "panel_driver.h"

namespace {

// The child window drawn last frame whose name holds part ("/id_").
ImGuiWindow* drawn_child(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->WasActive && std::strstr(w->Name, part)) return w;
    return nullptr;
}

void rows(const char* prefix) {
    for (int i = 0; i < 12; ++i) ImGui::Button((std::string(prefix) + std::to_string(i)).c_str());
}

// A scrolling page of two growing panels, scrolled to its end, where the
// first panel lies wholly above the view and the library skips it: the page
// keeps its size and the scroll stays at the end, frame after frame.
TEST(GrowChild, APanelOutOfViewKeepsItsHeight) {
    bool to_end = false;
    PanelDriver ui([&] {
        ImGui::BeginChild("page", ImVec2(300, 200));
        if (to_end) ImGui::SetScrollY(ImGui::GetScrollMaxY());
        to_end = false;
        if (lui::begin_grow_child("first", true)) rows("a");
        lui::end_grow_child();
        if (lui::begin_grow_child("second", true)) rows("b");
        lui::end_grow_child();
        ImGui::EndChild();
    });
    const ImGuiWindow* page = drawn_child("/page_");
    const ImGuiWindow* first = drawn_child("/first_");
    ASSERT_TRUE(page && first);
    const float end = page->ScrollMax.y;
    ASSERT_GT(end, first->Size.y) << "the first panel fits above the view at the end";
    to_end = true;
    ui.frames(2);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(first->SkipItems) << "out of view";
        EXPECT_EQ(page->ScrollMax.y, end);
        EXPECT_EQ(page->Scroll.y, end);
        ui.frame();
    }
}

}  // namespace
