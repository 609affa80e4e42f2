struct b { unsigned a:3, :0, c:5; long long d:40; } __attribute__((packed));
enum e { A = sizeof(int) << 2, B = (char)300, C = A ? B : -1 };