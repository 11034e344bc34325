// Drives launcher panels without a window: an ImGui context of its own, one
// full-size window holding what the test draws (or none, for a draw that
// opens its own, as the launcher's whole frame does), and mouse clicks aimed
// at a control found by its label through the panels' item probe.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include <imgui_internal.h>

#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"

struct PanelDriver {
    struct Item {
        ImVec2 min, max;
        bool enabled;
    };
    ImGuiContext* ctx = nullptr;
    LauncherTheme theme{};
    std::function<void()> draw;
    std::map<std::string, Item> items;  // every control drawn by the last frame
    bool own_window = true;

    // own_window false: the draw opens its own windows (a window of the
    // driver's would lie over a launcher window that never comes to the
    // front, and take its clicks).
    explicit PanelDriver(std::function<void()> d, ImVec2 size = ImVec2(1100, 1600), bool own_window = true)
        : draw(std::move(d)), own_window(own_window) {
        ctx = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        launcher_theme_for_system("psx", &theme);
        lui::g_th = &theme;
        s_self = this;
        lui::g_item_probe = [](const char* label, ImVec2 a, ImVec2 b, bool enabled) {
            s_self->items.emplace(label, Item{a, b, enabled});  // the first of equal labels
        };
        // Growing children measure themselves on their first frame, tables
        // and popups size themselves on theirs: let the layout settle.
        frames(4);
    }
    ~PanelDriver() {
        lui::g_item_probe = nullptr;
        lui::g_th = nullptr;
        ImGui::DestroyContext(ctx);
        s_self = nullptr;
    }

    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = 1.0f / 60;
        items.clear();
        ImGui::NewFrame();
        if (own_window) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("panels", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        }
        draw();
        if (own_window) ImGui::End();
        ImGui::Render();
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    // Every text one frame shows (headings and labels as well as controls),
    // read from the interface's log.
    std::string text() {
        std::string out;
        const std::function<void()> inner = draw;
        draw = [&] {
            ImGui::LogToBuffer();
            inner();
            out = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        };
        frame();
        draw = inner;
        return out;
    }

    // The control whose label is key, or whose label ends with "##" + key.
    const Item* find(const std::string& key) const {
        auto it = items.find(key);
        if (it != items.end()) return &it->second;
        for (const auto& [label, item] : items) {
            const size_t at = label.rfind("##");
            if (at != std::string::npos && label.compare(at + 2, std::string::npos, key) == 0) return &item;
        }
        return nullptr;
    }
    std::string label_of(const std::string& key) const {
        if (items.count(key)) return key;
        for (const auto& [label, item] : items) {
            const size_t at = label.rfind("##");
            if (at != std::string::npos && label.compare(at + 2, std::string::npos, key) == 0) return label;
        }
        return "";
    }

    // Moves the mouse onto the control and clicks it with button (0 left,
    // 1 right); false when no such control was drawn.
    bool click(const std::string& key, int button = 0) {
        const Item* it = find(key);
        if (!it) {
            ADD_FAILURE() << "no control " << key;
            return false;
        }
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((it->min.x + it->max.x) / 2, (it->min.y + it->max.y) / 2);
        frame();
        io.MouseDown[button] = true;
        frame();
        io.MouseDown[button] = false;
        frames(3);  // what the click opened settles
        return true;
    }
    // Types text into the focused field.
    void type(const char* text) {
        ImGui::GetIO().AddInputCharactersUTF8(text);
        frame();
    }
    void press_enter() { press(ImGuiKey_Enter, 13); }
    void press_backspace() { press(ImGuiKey_Backspace, 8); }
    // Presses and releases the key, mapped to code when nothing maps it yet.
    void press(ImGuiKey_ key, int code) {
        ImGuiIO& io = ImGui::GetIO();
        if (io.KeyMap[key] < 0) io.KeyMap[key] = code;
        io.KeysDown[io.KeyMap[key]] = true;
        frame();
        io.KeysDown[io.KeyMap[key]] = false;
        frame();
    }

    static inline PanelDriver* s_self = nullptr;
};
