// Runs a real JVM (one per process) with the test classes on its class path.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/java/Java.h"

using namespace engine::java;

namespace {

// Checks the JNI bridge end to end against Java test classes: calls in each direction, text and
// byte conversion, errors, proxies, threads and leaks. Tests that need Java begin with EnsureVm,
// which starts the VM on first use and then reuses it, so they can run alone or in any order. They
// share that VM, the static state of its classes and the proxy registry, so a change made in one
// test can be seen by the next.
void EnsureVm() {
  // A static initialiser runs once, so a failed start is remembered and not tried again.
  static bool ok = [] {
    engine::Log::SetConsoleEnabled(false);
    std::string error;
    // With -Xcheck:jni the VM itself checks how JNI is used, so misuse shows up even where the
    // results look right.
    bool started = StartVm({{ENGINE_JAVA_TEST_JAR}, {"-Xmx256m", "-Xcheck:jni"}}, &error);
    EXPECT_TRUE(started) << error;
    return started;
  }();
  ASSERT_TRUE(ok);
}

JClass Target() { return JClass::Find("hearth.test.Target"); }

TEST(JavaVm, SecondStartKeepsTheRunningVm) {
  EnsureVm();
  std::string error;
  // The path is deliberately useless: success together with the old class path shows that the new
  // options were ignored.
  EXPECT_TRUE(StartVm({{"/nowhere.jar"}, {}}, &error));
  EXPECT_NE(VmClassPath().find("engine-java-tests"), std::string::npos);
}

TEST(JavaCalls, StaticCallsOfEveryShape) {
  EnsureVm();
  JClass t = Target();
  EXPECT_EQ(t.CallStatic<int32_t>("add", "(II)I", 2, 40), 42);
  // MakeArg picks the Java type from the C++ type, so a J parameter needs int64_t{5}; a plain 5
  // would go as an int. The value 1 << 40 would not survive a cut to 32 bits.
  EXPECT_EQ(t.CallStatic<int64_t>("addLong", "(JJ)J", int64_t{1} << 40, int64_t{5}), (int64_t{1} << 40) + 5);
  EXPECT_FALSE(t.CallStatic<bool>("not", "(Z)Z", true));
  // The std::string must be spelled out: a bare literal is a pointer, which C++ would rather
  // convert to bool than to std::string.
  EXPECT_EQ(t.CallStatic<std::string>("echo", "(Ljava/lang/String;)Ljava/lang/String;", std::string("abc")), "abc");
  EXPECT_EQ(t.CallStatic<std::string>("nothing", "()Ljava/lang/String;"), "");
  // 0 and 255 show that a zero does not end the data and that Java's signed bytes come back
  // unsigned.
  std::vector<uint8_t> in = {1, 2, 0, 255};
  EXPECT_EQ((t.CallStatic<std::vector<uint8_t>>("reverse", "([B)[B", in)), (std::vector<uint8_t>{255, 0, 2, 1}));
  std::vector<uint8_t> empty;
  EXPECT_TRUE((t.CallStatic<std::vector<uint8_t>>("reverse", "([B)[B", empty)).empty());
}

TEST(JavaCalls, TextCrossesAsUtf8IncludingCharactersOutsideTheBasicPlane) {
  EnsureVm();
  JClass t = Target();
  const std::string text = "实名 \xF0\x9F\x98\x80 ok";  // CJK, an emoji (a surrogate pair in Java)
  EXPECT_EQ(t.CallStatic<std::string>("echo", "(Ljava/lang/String;)Ljava/lang/String;", text), text);
  // Java counts UTF-16 units: two CJK characters, a space, two surrogates, a space and "ok" make
  // 8.
  EXPECT_EQ(t.CallStatic<int32_t>("length", "(Ljava/lang/String;)I", text), 8);
  // The explicit length keeps the text after the zero byte, where the plain constructor would
  // stop.
  const std::string withNul("a\0b", 3);
  EXPECT_EQ(t.CallStatic<std::string>("echo", "(Ljava/lang/String;)Ljava/lang/String;", withNul), withNul);
}

TEST(JavaCalls, InstanceCallsFieldsAndConstructors) {
  EnsureVm();
  JClass t = Target();
  JObject a = t.CallStatic<JObject>("make", "(Ljava/lang/String;)Lhearth/test/Target;", std::string("first"));
  JObject b = t.New("(Ljava/lang/String;)V", std::string("second"));
  EXPECT_EQ(a.Call<std::string>("name", "()Ljava/lang/String;"), "first");
  EXPECT_EQ(b.Call<std::string>("name", "()Ljava/lang/String;"), "second");
  EXPECT_EQ(a.ClassName(), "hearth.test.Target");
  std::vector<uint8_t> bytes(3);
  // Mixes five kinds of argument in one call to check their order; the final 3 matches the size of
  // `bytes`.
  EXPECT_EQ(a.Call<std::string>("join", "(Ljava/lang/String;IJZ[B)Ljava/lang/String;", std::string("x"), 1,
                                int64_t{2}, false, bytes),
            "x|1|2|false|3");
  JObject copy = a;
  EXPECT_TRUE(copy.SameObject(a));
  EXPECT_FALSE(copy.SameObject(b));
  EXPECT_EQ(t.GetStaticField<std::string>("GREETING", "Ljava/lang/String;"), "hello");
  // Expects the starting value, so no other test may change this field.
  EXPECT_EQ(t.GetStaticField<int32_t>("counter", "I"), 7);
  EXPECT_EQ(t.GetStaticField<int64_t>("big", "J"), int64_t{1} << 40);
  EXPECT_TRUE(t.GetStaticField<bool>("flag", "Z"));
}

TEST(JavaErrors, ExceptionsMissingMembersAndNullsBecomeJavaErrorsThatNameThem) {
  EnsureVm();
  JClass t = Target();
  struct Case {
    std::function<void()> call;
    std::string expected;
  };
  // Each expected text is only a part of the message. The add case shows that lookup goes by
  // signature as well as name: add exists, but not as (JJ)J.
  std::vector<Case> cases = {
      {[&] { t.CallStatic<void>("fail", "(Ljava/lang/String;)V", std::string("bad input")); },
       "java.lang.IllegalStateException: bad input"},
      {[&] { t.CallStatic<void>("noSuch", "()V"); }, "no static method noSuch()V on class hearth.test.Target"},
      {[&] { t.CallStatic<int32_t>("add", "(JJ)J", int64_t{1}, int64_t{2}); }, "no static method add(JJ)J"},
      {[&] { t.GetStaticField<int32_t>("missing", "I"); }, "no static field missing"},
      {[&] { JClass::Find("hearth.test.Absent"); }, "class hearth.test.Absent not found"},
      {[&] { JObject().Call<void>("x", "()V"); }, "called on null"},
      {[&] {
         JObject a = t.New("(Ljava/lang/String;)V", std::string("n"));
         // An empty JObject passes Java null, so the exception here comes from inside the Java
         // method, unlike the call on a null target above.
         a.Call<void>("touch", "(Ljava/lang/String;)V", JObject());
       },
       "java.lang.NullPointerException"},
  };
  for (auto& c : cases) {
    try {
      c.call();
      // Reached only if the call did not throw.
      ADD_FAILURE() << "no error for " << c.expected;
    } catch (const JavaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // The VM is usable after every failure.
  EXPECT_EQ(t.CallStatic<int32_t>("add", "(II)I", 1, 1), 2);
  // The failing paths must drop their local references too.
  EXPECT_EQ(LocalRefsInUse(), 0);
}

TEST(JavaCalls, HundredThousandCallsKeepLocalReferencesAndHeapFlat) {
  EnsureVm();
  JObject o = Target().New("(Ljava/lang/String;)V", std::string("load"));
  const std::string arg = "some text argument";
  // Lets one-time costs such as class loading and the member cache settle before the heap is
  // measured.
  for (int i = 0; i < 1000; ++i) o.Call<void>("touch", "(Ljava/lang/String;)V", arg);  // warm up
  int64_t heapBefore = HeapUsedAfterGc();
  for (int i = 0; i < 100000; ++i) {
    o.Call<void>("touch", "(Ljava/lang/String;)V", arg);
    // Every third round also returns a string, so results are tested for leaks as well as
    // arguments.
    if (i % 3 == 0) (void)o.Call<std::string>("name", "()Ljava/lang/String;");
  }
  EXPECT_EQ(LocalRefsInUse(), 0);
  int64_t heapAfter = HeapUsedAfterGc();
  // 100,000 leaked strings would pin several megabytes.
  EXPECT_LT(heapAfter - heapBefore, 1 << 20) << heapBefore << " -> " << heapAfter;
  // The Java side adds up text lengths: 1,000 warm-up and 100,000 measured calls of 18 characters
  // give 1,818,000.
  EXPECT_EQ(o.Call<int32_t>("calls", "()I"), 101000 * static_cast<int32_t>(arg.size()));
}

TEST(JavaProxies, CallbacksFromManyJavaThreadsArriveWithTheirArguments) {
  EnsureVm();
  // The handler runs on several Java threads at once, so the map needs a lock and the error count
  // is atomic.
  std::mutex m;
  std::map<int32_t, std::vector<int64_t>> seen;
  std::atomic<int> bad{0};
  JObject proxy = NewProxy("hearth.test.Listener", [&](std::string_view method, std::vector<ProxyArg>& args) {
    // The size test comes first, so the later indexes exist. For thread 3 the text must be "t3",
    // and the flag is true when the value is even. A wrong type makes std::get throw, which
    // InvokeNative logs, and the value is then missing from `seen`.
    if (method != "onValues" || args.size() != 6 || ArgString(args, 3) != "t" + std::to_string(ArgInt(args, 0)) ||
        std::get<std::vector<uint8_t>>(args[4]).size() != 3 || std::get<double>(args[5]) != 0.5 ||
        ArgBool(args, 2) != ((ArgLong(args, 1) & 1) == 0)) {
      ++bad;
    }
    std::lock_guard lock(m);
    seen[ArgInt(args, 0)].push_back(ArgLong(args, 1));
  });
  // Eight threads send 500 values each. `m` must not be held here, or the handlers would wait on
  // it forever.
  Target().CallStatic<void>("fire", "(Lhearth/test/Listener;II)V", proxy, 8, 500);
  // Java's join ordered the threads' ends before this point; the lock makes that
  // order visible to native tools too.
  std::lock_guard lock(m);
  EXPECT_EQ(bad.load(), 0);
  ASSERT_EQ(seen.size(), 8u);
  for (auto& [thread, values] : seen) {
    ASSERT_EQ(values.size(), 500u);
    // Each thread's values must arrive in the order sent, 0 to 499.
    for (int i = 0; i < 500; ++i) EXPECT_EQ(values[i], i);
  }
}

TEST(JavaProxies, ObjectMethodsReturnsAndTeardown) {
  EnsureVm();
  int empties = 0;
  JObject proxy = NewProxy("hearth.test.Listener", [&](std::string_view method, std::vector<ProxyArg>& args) {
    if (method == "onEmpty" && args.empty()) ++empties;
  });
  JClass t = Target();
  EXPECT_EQ(t.CallStatic<std::string>("describe", "(Ljava/lang/Object;)Ljava/lang/String;", proxy), "true:true:true");
  // The handler has no way to return a value, so Java gets 0.
  EXPECT_EQ(t.CallStatic<int32_t>("ask", "(Lhearth/test/Listener;Ljava/lang/String;)I", proxy, std::string("q")), 0);
  // Java keeps the proxy, so callHeld can reach it both before and after the handlers are dropped.
  t.CallStatic<void>("hold", "(Ljava/lang/Object;)V", proxy);
  t.CallStatic<void>("callHeld", "()V");
  EXPECT_EQ(empties, 1);
  // At least one, not exactly one: proxies from earlier tests may not have been collected yet.
  EXPECT_GE(LiveProxyCount(), 1u);
  ReleaseAllProxies();
  EXPECT_EQ(LiveProxyCount(), 0u);
  t.CallStatic<void>("callHeld", "()V");  // after teardown: dropped
  EXPECT_EQ(empties, 1);
  t.CallStatic<void>("drop", "()V");
}

TEST(JavaProxies, UnknownInterfaceIsAClearError) {
  EnsureVm();
  try {
    NewProxy("hearth.test.NoSuchListener", [](std::string_view, std::vector<ProxyArg>&) {});
    ADD_FAILURE();
  } catch (const JavaError& e) {
    // NewProxy puts the interface name in the error's prefix, so it appears whatever text Java
    // supplies.
    EXPECT_NE(std::string(e.what()).find("hearth.test.NoSuchListener"), std::string::npos) << e.what();
  }
}

TEST(JavaThreads, NativeThreadsAttachCallAndDetach) {
  EnsureVm();
  std::vector<std::thread> threads;
  std::atomic<int> sum{0};
  // Target() runs inside each new thread, so class lookup is tested there too. The sum is 10 + 11
  // + 12 + 13 = 46.
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { sum += Target().CallStatic<int32_t>("add", "(II)I", i, 10); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(sum.load(), 46);
}

TEST(ProxyArgs, ConversionsBetweenForms) {
  // Plain values only, so no VM is needed. Index 4 is a Java null, while index 9 below lies past
  // the end.
  std::vector<ProxyArg> a = {int32_t{5}, int64_t{1} << 40, std::string("12"), std::string("x"), std::monostate{}, true};
  EXPECT_EQ(ArgInt(a, 0), 5);
  EXPECT_EQ(ArgLong(a, 1), int64_t{1} << 40);
  EXPECT_EQ(ArgInt(a, 2), 12);
  EXPECT_EQ(ArgInt(a, 3, -1), -1);
  EXPECT_EQ(ArgString(a, 4), "");
  EXPECT_EQ(ArgString(a, 9), "");
  EXPECT_TRUE(ArgBool(a, 5));
  EXPECT_EQ(ArgString(a, 0), "5");
}

}  // namespace
