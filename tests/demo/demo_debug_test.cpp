// The demo disc running with the debug server started in its process; a
// client over loopback reads the machine, drives the input records, saves
// and loads a state and ends the program with "quit".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "demo_debug_client.h"

namespace {

using json = nlohmann::json;

json ask(int port, const std::string& line) { return json::parse(request(port, line), nullptr, false); }

std::string hex_of(const std::vector<unsigned char>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char b : bytes) s += {kDigits[b >> 4], kDigits[b & 15]};
    return s;
}

// The save-state status once the request of this generation has finished
// (the guest performs it at its next interrupt check point).
json finished_request(int port, int generation) {
    json st;
    for (int i = 0; i < 400; ++i) {
        st = ask(port, "{\"cmd\":\"savestate_status\"}");
        if (st.is_object() && st["generation"] == generation && st["pending"] == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return st;
}

TEST(DemoDebugServer, ClientDrivesTheRunningDemoAndQuits) {
    Runner run(DEMO_DEBUG_RUNNER);
    // Wait until the demo has drawn a few frames.
    json frame;
    for (int i = 0; i < 600; ++i) {
        frame = ask(run.port, "{\"id\":1,\"cmd\":\"frame\"}");
        if (frame.is_object() && frame["frame"].get<unsigned long long>() > 30) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(frame.is_object()) << "no reply from the server";
    ASSERT_GT(frame["frame"].get<unsigned long long>(), 30u);

    const json regs = ask(run.port, "{\"id\":2,\"cmd\":\"get_registers\"}");
    ASSERT_EQ(regs["ok"], true) << regs.dump();
    EXPECT_EQ(regs["gpr"].size(), 32u);
    EXPECT_EQ(regs["gpr"][0], "0x00000000");

    // RAM holds the demo's text as its executable carries it.
    std::ifstream exe(DEMO_EXE, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(exe)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 0x800u + 64);
    uint32_t t_addr = 0;
    std::memcpy(&t_addr, file.data() + 0x18, 4);
    const std::vector<unsigned char> text(file.begin() + 0x800, file.begin() + 0x800 + 64);
    char addr[16];
    std::snprintf(addr, sizeof addr, "%08X", t_addr);
    const json ram = ask(run.port, std::string("{\"id\":3,\"cmd\":\"read_ram\",\"addr\":\"") + addr + "\",\"len\":64}");
    EXPECT_EQ(ram["hex"], hex_of(text)) << ram.dump();

    // A byte written through the server reads back.
    const json w = ask(run.port, "{\"id\":4,\"cmd\":\"write_ram\",\"addr\":\"80180000\",\"val\":\"5A\"}");
    EXPECT_EQ(w, json::parse("{\"id\":4,\"ok\":true}"));
    EXPECT_EQ(ask(run.port, "{\"cmd\":\"read_ram\",\"addr\":\"80180000\"}")["hex"], "5a");

    const json gpu = ask(run.port, "{\"id\":5,\"cmd\":\"gpu_state\"}");
    EXPECT_EQ(gpu["disabled"], 0);
    EXPECT_GT(gpu["width"].get<int>(), 0);
    EXPECT_GT(gpu["gp0_writes"].get<unsigned long long>(), 0u);

    // Save states: a byte saved in slot 0, changed, and put back by the load;
    // the status follows each request to its end.
    ask(run.port, "{\"cmd\":\"write_ram\",\"addr\":\"80180000\",\"val\":\"11\"}");
    const json saved = ask(run.port, "{\"id\":6,\"cmd\":\"savestate\",\"slot\":0,\"op\":\"save\"}");
    EXPECT_EQ(saved, json::parse("{\"id\":6,\"ok\":true,\"op\":\"save\",\"slot\":0}"));
    json state = finished_request(run.port, 1);
    EXPECT_EQ(state["last_ok"], 1) << state.dump();
    EXPECT_EQ(state["last_op"], "save");
    EXPECT_EQ(state["last_slot"], 0);
    ask(run.port, "{\"cmd\":\"write_ram\",\"addr\":\"80180000\",\"val\":\"22\"}");
    EXPECT_EQ(ask(run.port, "{\"id\":6,\"cmd\":\"savestate\",\"slot\":0,\"op\":\"load\"}")["ok"], true);
    state = finished_request(run.port, 2);
    EXPECT_EQ(state["last_ok"], 1) << state.dump();
    EXPECT_EQ(state["last_op"], "load");
    EXPECT_EQ(ask(run.port, "{\"cmd\":\"read_ram\",\"addr\":\"80180000\"}")["hex"], "11");
    EXPECT_EQ(ask(run.port, "{\"cmd\":\"savestate\",\"slot\":12,\"op\":\"load\"}")["ok"], false);  // no such slot

    for (const char* cmd : {"pause", "continue", "step", "run_to_frame"}) {
        const json e = ask(run.port, std::string("{\"id\":7,\"cmd\":\"") + cmd + "\"}");
        EXPECT_EQ(e["ok"], false);
        EXPECT_NE(e["error"].get<std::string>().find("is removed"), std::string::npos) << e.dump();
    }

    // The input records change and report as the commands say.
    ask(run.port, "{\"cmd\":\"set_input\",\"buttons\":\"FFEF\",\"lx\":10}");
    json pad = ask(run.port, "{\"cmd\":\"pad_status\"}");
    EXPECT_EQ(pad["override"], 0xFFEF);
    EXPECT_EQ(pad["override_axes"][0], 10);
    EXPECT_EQ(pad["override_axes_valid"], true);
    ask(run.port, "{\"cmd\":\"input_route_append\",\"frames\":5,\"buttons\":65503}");
    const json started = ask(run.port, "{\"cmd\":\"input_route_start\"}");
    EXPECT_EQ(started["steps"], 1);
    const json status = ask(run.port, "{\"cmd\":\"input_route_status\"}");
    EXPECT_EQ(status["active"], true);
    EXPECT_EQ(status["remaining"], 5);
    EXPECT_EQ(ask(run.port, "{\"cmd\":\"pad_status\"}")["override"], -1);

    // quit: the reply arrives, then the process ends normally.
    EXPECT_EQ(request(run.port, "{\"id\":99,\"cmd\":\"quit\"}"), "{\"id\":99,\"ok\":true}\n");
    int st = 0;
    pid_t ended = 0;
    for (int i = 0; i < 200 && (ended = waitpid(run.pid, &st, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(ended, run.pid) << "the process did not end";
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st;
    run.pid = -1;
    std::ifstream rep(run.workdir() + "/psx_last_run_report.json");
    std::stringstream ss;
    ss << rep.rdbuf();
    EXPECT_NE(ss.str().find("\"exit_origin\": \"tcp_quit\""), std::string::npos) << ss.str().substr(0, 300);
}

}  // namespace
