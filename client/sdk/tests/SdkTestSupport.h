#pragma once
// Shared by the SDK tests: the real JVM with the simulator, its control API,
// and pumping the main-thread queue until SDK threads have answered.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "client/sdk/SdkCore.h"
#include "engine/java/Java.h"

namespace sdktest {

inline engine::java::JClass Sim() {
  static engine::java::JClass cls = [] {
    (void)Quonvale::SDK::AndroidJavaManager::GetInstance();
    return engine::java::JClass::Find("com.quonvale.sdk.sim.SimControl");
  }();
  return cls;
}

inline void ResetSim() { Sim().CallStatic<void>("reset", "()V"); }
inline void Script(const std::string& method, const std::string& outcome) {
  Sim().CallStatic<void>("script", "(Ljava/lang/String;Ljava/lang/String;)V", method, outcome);
}
inline std::string SimEvents() { return Sim().CallStatic<std::string>("events", "()Ljava/lang/String;"); }
inline std::string SimCalls() { return Sim().CallStatic<std::string>("calls", "()Ljava/lang/String;"); }

// Runs queue passes until `done` holds (SDK threads answer within milliseconds).
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    Quonvale::SDK::ThreadManager::RunPendingActions();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace sdktest
