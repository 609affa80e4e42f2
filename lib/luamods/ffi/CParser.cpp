// C declaration parser: tokens, declaration specifiers, declarators (inside
// out, so "int (*f[2])(int)" reads as an array of two function pointers),
// records with bit-fields, enums, integer constant expressions and the few
// compiler attributes headers use (packed, aligned, asm names).
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lib/luamods/ffi/CLexer.h"
#include "lib/luamods/ffi/CType.h"

namespace luamods::ffi {

namespace {

constexpr int kMaxDepth = 200;

struct Attrs {
  bool packed = false;
  size_t align = 0;
  std::string asmName;
};

struct Specs {
  const CType* type = nullptr;
  bool isTypedef = false, isExtern = false, isStatic = false;
  Attrs attrs;
};

bool IsKeywordQualifier(const std::string& s) {
  return s == "const" || s == "volatile" || s == "restrict" || s == "__restrict" || s == "__restrict__" ||
         s == "__const" || s == "__const__" || s == "__volatile__" || s == "__extension__" || s == "inline" ||
         s == "__inline" || s == "__inline__" || s == "register" || s == "auto" || s == "_Noreturn" || s == "__cdecl";
}

bool IsBaseKeyword(const std::string& s) {
  return s == "void" || s == "char" || s == "short" || s == "int" || s == "long" || s == "float" || s == "double" ||
         s == "signed" || s == "unsigned" || s == "__signed__" || s == "__signed" || s == "_Bool" || s == "bool" ||
         s == "struct" || s == "union" || s == "enum" || s == "_Complex" || s == "__complex__";
}

class Parser {
 public:
  Parser(TypeRegistry& reg, std::string_view text, const DeclArgs* args)
      : m_reg(reg), m_tok(Tokenize(text)), m_args(args) {}

  void Declarations() {
    while (!AtEnd()) {
      if (Accept(";")) continue;
      if (Peek().text == "#pack" && Peek().kind == Tok::Punct) {
        Pragma();
        continue;
      }
      Declaration();
    }
  }

  const CType* TypeNameOnly() {
    Specs sp = SpecsList(false);
    std::string name;
    Attrs attrs;
    const CType* t = Declarator(sp.type, name, attrs, true);
    if (!name.empty()) Fail("unexpected name '" + name + "' in a type");
    if (!AtEnd()) Fail("unexpected '" + Peek().text + "'");
    return t;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    const Token& t = m_tok[std::min(m_pos, m_tok.size() - 1)];
    throw DeclError(what + (t.kind == Tok::End ? " at end of input" : " near '" + t.text + "'") + " at line " +
                    std::to_string(t.line));
  }
  const Token& Peek(size_t ahead = 0) const { return m_tok[std::min(m_pos + ahead, m_tok.size() - 1)]; }
  bool AtEnd() const { return Peek().kind == Tok::End; }
  bool IsPunct(const char* p, size_t ahead = 0) const {
    return Peek(ahead).kind == Tok::Punct && Peek(ahead).text == p;
  }
  bool Accept(const char* p) {
    if (!IsPunct(p)) return false;
    ++m_pos;
    return true;
  }
  void Expect(const char* p) {
    if (!Accept(p)) Fail(std::string("'") + p + "' expected");
  }
  std::string Ident() {
    if (Peek().kind != Tok::Ident) Fail("name expected");
    return m_tok[m_pos++].text;
  }
  struct DepthGuard {
    explicit DepthGuard(Parser& p) : m_p(p) {
      if (++m_p.m_depth > kMaxDepth) m_p.Fail("declaration nested too deeply");
    }
    ~DepthGuard() { --m_p.m_depth; }
    Parser& m_p;
  };

  bool StartsType(size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    if (t.kind == Tok::Punct) return t.text == "$";
    if (t.kind != Tok::Ident) return false;
    return IsBaseKeyword(t.text) || IsKeywordQualifier(t.text) || t.text == "__attribute__" ||
           t.text == "__attribute" || m_reg.Typedef(t.text) || m_reg.Base(t.text);
  }

  void Pragma() {
    ++m_pos;
    Expect("(");
    if (Accept(")")) {
      m_pack = 0;
      return;
    }
    if (Peek().kind == Tok::Ident && Peek().text == "push") {
      ++m_pos;
      m_packStack.push_back(m_pack);
      if (Accept(",")) m_pack = PackValue();
    } else if (Peek().kind == Tok::Ident && Peek().text == "pop") {
      ++m_pos;
      if (!m_packStack.empty()) {
        m_pack = m_packStack.back();
        m_packStack.pop_back();
      }
    } else {
      m_pack = PackValue();
    }
    Expect(")");
  }
  size_t PackValue() {
    int64_t v = ConstExpr();
    if (v != 1 && v != 2 && v != 4 && v != 8 && v != 16) Fail("bad pack value");
    return static_cast<size_t>(v);
  }

  void Attributes(Attrs& a) {
    for (;;) {
      const Token& t = Peek();
      if (t.kind != Tok::Ident) return;
      if (t.text == "__attribute__" || t.text == "__attribute") {
        ++m_pos;
        Expect("(");
        Expect("(");
        while (!IsPunct(")")) {
          if (Accept(",")) continue;
          std::string name = Ident();
          if (name == "packed" || name == "__packed__") {
            a.packed = true;
          } else if (name == "aligned" || name == "__aligned__") {
            size_t v = 16;
            if (Accept("(")) {
              int64_t n = ConstExpr();
              if (n <= 0 || n > 4096 || (n & (n - 1))) Fail("bad alignment");
              v = static_cast<size_t>(n);
              Expect(")");
            }
            a.align = std::max(a.align, v);
          } else if (IsPunct("(")) {
            SkipBalanced();
          }
        }
        Expect(")");
        Expect(")");
      } else if (t.text == "__asm__" || t.text == "asm" || t.text == "__asm") {
        ++m_pos;
        Expect("(");
        std::string name;
        while (Peek().kind == Tok::String) name += m_tok[m_pos++].text;
        if (name.empty()) Fail("symbol name expected");
        a.asmName = name;
        Expect(")");
      } else if (t.text == "__declspec") {
        ++m_pos;
        SkipBalanced();
      } else {
        return;
      }
    }
  }
  void SkipBalanced() {
    if (!IsPunct("(")) Fail("'(' expected");
    int depth = 0;
    do {
      if (AtEnd()) Fail("unbalanced parentheses");
      if (IsPunct("(")) ++depth;
      if (IsPunct(")")) --depth;
      ++m_pos;
    } while (depth > 0);
  }

  Specs SpecsList(bool allowStorage) {
    Specs sp;
    int longs = 0, shorts = 0, sign = 0;  // sign: 1 signed, 2 unsigned
    std::string base;
    const CType* named = nullptr;
    bool isConst = false, isVolatile = false, any = false;
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Tok::Punct && t.text == "$") {
        if (named || !base.empty()) break;
        ++m_pos;
        named = ArgType();
        any = true;
        continue;
      }
      if (t.kind != Tok::Ident) break;
      const std::string& w = t.text;
      if (w == "const" || w == "__const" || w == "__const__") {
        isConst = true;
      } else if (w == "volatile" || w == "__volatile__") {
        isVolatile = true;
      } else if (IsKeywordQualifier(w)) {
      } else if (w == "typedef" || w == "extern" || w == "static") {
        if (!allowStorage) Fail("storage class in a type");
        (w == "typedef" ? sp.isTypedef : w == "extern" ? sp.isExtern : sp.isStatic) = true;
      } else if (w == "__attribute__" || w == "__attribute" || w == "__declspec") {
        Attributes(sp.attrs);
        continue;
      } else if (w == "long") {
        if (++longs > 2) Fail("too many 'long'");
      } else if (w == "short") {
        ++shorts;
      } else if (w == "signed" || w == "__signed__" || w == "__signed") {
        if (sign == 2) Fail("both signed and unsigned");
        sign = 1;
      } else if (w == "unsigned") {
        if (sign == 1) Fail("both signed and unsigned");
        sign = 2;
      } else if (w == "_Complex" || w == "__complex__") {
        Fail("complex numbers are not supported");
      } else if (w == "struct" || w == "union" || w == "enum") {
        if (named || !base.empty()) Fail("two types in one declaration");
        ++m_pos;
        named = w == "enum" ? EnumSpec() : RecordSpec(w == "union" ? Kind::Union : Kind::Struct);
        any = true;
        continue;
      } else if (w == "void" || w == "char" || w == "int" || w == "float" || w == "double" || w == "_Bool" ||
                 w == "bool") {
        if (named || (!base.empty() && !(base == "int" || w == "int"))) Fail("two types in one declaration");
        if (base.empty() || w != "int") base = w;
      } else if (!named && base.empty() && longs == 0 && shorts == 0 && sign == 0) {
        named = m_reg.Typedef(w);
        if (!named) named = m_reg.Base(w);
        if (!named) break;
      } else {
        break;
      }
      any = true;
      ++m_pos;
    }
    if (!any) Fail("type expected");
    const CType* t = named;
    if (!t) {
      if (longs || shorts || sign) {
        if (base.empty()) base = "int";
        if (base == "char") {
          if (longs || shorts) Fail("bad use of 'char'");
          base = sign == 1 ? "signed char" : sign == 2 ? "unsigned char" : "char";
        } else if (base == "double") {
          if (shorts || sign || longs > 1) Fail("bad use of 'double'");
          base = "long double";
        } else if (base == "int") {
          base = shorts ? "short" : longs == 2 ? "long long" : longs == 1 ? "long" : "int";
          if (shorts && longs) Fail("both long and short");
          if (sign == 2) base = "unsigned " + base;
        } else {
          Fail("bad type modifiers");
        }
      }
      if (base.empty()) Fail("type expected");
      t = m_reg.Base(base);
    } else if (longs || shorts || sign) {
      Fail("bad type modifiers");
    }
    sp.type = m_reg.Qualified(t, isConst, isVolatile);
    return sp;
  }

  const CType* ArgType() {
    if (!m_args || !m_args->type) Fail("'$' without a matching argument");
    const CType* t = m_args->type(m_argIndex++);
    if (!t) Fail("bad '$' argument");
    return t;
  }

  CType* RecordSpec(Kind k) {
    const char* kw = k == Kind::Union ? "union " : "struct ";
    Attrs attrs;
    Attributes(attrs);
    std::string tag;
    if (Peek().kind == Tok::Ident && Peek().text != "__attribute__") tag = Ident();
    Attributes(attrs);
    CType* rec = nullptr;
    if (!tag.empty()) {
      rec = m_reg.Tag(kw + tag);
      if (rec && rec->kind != k) Fail("'" + tag + "' defined as a different kind of tag");
    }
    if (!IsPunct("{")) {
      if (tag.empty()) Fail("struct or union without a name or members");
      if (!rec) {
        rec = m_reg.NewType(k);
        rec->name = tag;
        rec->complete = false;
        m_reg.SetTag(kw + tag, rec);
      }
      return rec;
    }
    if (rec && rec->complete) Fail("attempt to redefine '" + std::string(kw) + tag + "'");
    if (!rec) {
      rec = m_reg.NewType(k);
      rec->name = tag;
      if (!tag.empty()) m_reg.SetTag(kw + tag, rec);
    }
    rec->complete = false;
    DepthGuard guard(*this);
    Expect("{");
    std::vector<CField> fields;
    while (!Accept("}")) {
      if (AtEnd()) Fail("'}' expected");
      if (Accept(";")) continue;
      Specs sp = SpecsList(false);
      if (IsPunct(";")) {
        const CType* u = sp.type->U();
        if (u->IsRecord() && u->name.empty()) {
          CField f;
          f.type = sp.type;
          fields.push_back(f);
        }
        ++m_pos;
        continue;
      }
      for (;;) {
        CField f;
        Attrs fa;
        if (IsPunct(":")) {
          f.type = sp.type;
        } else {
          f.type = Declarator(sp.type, f.name, fa, false);
        }
        if (Accept(":")) {
          const CType* u = f.type->U();
          if (!(u->kind == Kind::Int || u->kind == Kind::Bool || u->kind == Kind::Enum))
            Fail("bit-field of a non-integer type");
          int64_t w = ConstExpr();
          if (w < 0 || static_cast<uint64_t>(w) > u->size * 8) Fail("bad bit-field width");
          if (w == 0 && !f.name.empty()) Fail("named bit-field of zero width");
          f.isBitField = true;
          f.bitWidth = static_cast<uint8_t>(w);
        } else {
          const CType* u = f.type->U();
          if (f.name.empty()) Fail("member name expected");
          if (u->kind == Kind::Function) Fail("member '" + f.name + "' declared as a function");
          if (u->kind == Kind::Void || (!u->complete && u->kind != Kind::Array))
            Fail("member '" + f.name + "' has incomplete type");
          if (u->IsVarStruct()) Fail("member '" + f.name + "' is a variable-length struct");
        }
        Attributes(fa);
        f.align = fa.align;
        for (const CField& o : fields)
          if (!f.name.empty() && o.name == f.name) Fail("duplicate member '" + f.name + "'");
        fields.push_back(std::move(f));
        if (Accept(",")) continue;
        Expect(";");
        break;
      }
    }
    Attributes(attrs);
    rec->fields = std::move(fields);
    rec->packed = attrs.packed;
    TypeRegistry::Layout(rec, m_pack, attrs.align);
    return rec;
  }

  CType* EnumSpec() {
    Attrs attrs;
    Attributes(attrs);
    std::string tag;
    if (Peek().kind == Tok::Ident) tag = Ident();
    CType* en = tag.empty() ? nullptr : m_reg.Tag("enum " + tag);
    if (!IsPunct("{")) {
      if (tag.empty()) Fail("enum without a name or values");
      if (!en) {
        en = m_reg.NewType(Kind::Enum);
        en->name = tag;
        en->size = en->align = 4;
        en->elem = m_reg.Base("unsigned int");
        m_reg.SetTag("enum " + tag, en);
      }
      return en;
    }
    if (en && !en->enumValues.empty()) Fail("attempt to redefine 'enum " + tag + "'");
    if (!en) {
      en = m_reg.NewType(Kind::Enum);
      en->name = tag;
      if (!tag.empty()) m_reg.SetTag("enum " + tag, en);
    }
    Expect("{");
    int64_t next = 0;
    int64_t lo = 0, hi = 0;
    while (!Accept("}")) {
      std::string name = Ident();
      if (Accept("=")) next = ConstExpr();
      en->enumValues.push_back({name, next});
      CSymbol s;
      s.what = CSymbol::What::Constant;
      s.type = en;
      s.value = next;
      m_reg.SetSymbol(name, s);
      lo = std::min(lo, next);
      hi = std::max(hi, next);
      next = static_cast<int64_t>(static_cast<uint64_t>(next) + 1);
      if (!Accept(",")) {
        Expect("}");
        break;
      }
    }
    Attributes(attrs);
    bool wide = lo < INT32_MIN || hi > static_cast<int64_t>(UINT32_MAX) || (lo < 0 && hi > INT32_MAX);
    en->size = en->align = wide ? 8 : 4;
    en->isUnsigned = lo >= 0;
    en->elem = m_reg.Base(wide ? (lo < 0 ? "int64_t" : "uint64_t") : (lo < 0 ? "int" : "unsigned int"));
    en->complete = true;
    return en;
  }

  // Declarators, inside out: pointers bind to the base, then the nested
  // declarator in parentheses is parsed against the base with the suffixes
  // that follow it already applied.
  const CType* Declarator(const CType* base, std::string& name, Attrs& attrs, bool abstract) {
    DepthGuard guard(*this);
    const CType* t = base;
    for (;;) {
      if (Accept("*") || Accept("&")) {
        t = m_reg.PointerTo(t);
        bool c = false, v = false;
        while (Peek().kind == Tok::Ident && IsKeywordQualifier(Peek().text)) {
          const std::string& w = Peek().text;
          if (w == "const" || w == "__const" || w == "__const__") c = true;
          if (w == "volatile" || w == "__volatile__") v = true;
          ++m_pos;
        }
        t = m_reg.Qualified(t, c, v);
        continue;
      }
      if (Peek().kind == Tok::Ident && (Peek().text == "__attribute__" || Peek().text == "__cdecl")) {
        if (Peek().text == "__cdecl")
          ++m_pos;
        else
          Attributes(attrs);
        continue;
      }
      break;
    }
    if (IsPunct("(") && NestedStarts()) {
      size_t inner = m_pos + 1;
      SkipBalanced();
      t = Suffixes(t);
      size_t after = m_pos;
      m_pos = inner;
      t = Declarator(t, name, attrs, abstract);
      Expect(")");
      size_t closeAt = m_pos;
      (void)closeAt;
      m_pos = after;
      return t;
    }
    // Any identifier here is the declared name, even one that names a type.
    if (Peek().kind == Tok::Ident && !IsBaseKeyword(Peek().text) && !IsKeywordQualifier(Peek().text) &&
        Peek().text != "__attribute__" && Peek().text != "__asm__" && Peek().text != "asm" && Peek().text != "__asm") {
      name = Ident();
    } else if (!abstract && !IsPunct(":")) {
      Fail("name expected");
    }
    t = Suffixes(t);
    Attributes(attrs);
    return t;
  }

  bool NestedStarts() const {
    const Token& n = Peek(1);
    if (n.kind == Tok::Punct) return n.text == "*" || n.text == "&" || n.text == "(" || n.text == "[" || n.text == "^";
    if (n.kind == Tok::Ident) return !StartsType(1) || n.text == "__attribute__" || n.text == "__cdecl";
    return false;
  }

  struct Suffix {
    bool isArray;
    int64_t length;
    std::vector<CParam> params;
    bool variadic;
  };

  const CType* Suffixes(const CType* t) {
    std::vector<Suffix> list;
    for (;;) {
      if (Accept("[")) {
        Suffix s{true, kNoLength, {}, false};
        if (Accept("?")) {
          s.length = kVarLength;
        } else if (!IsPunct("]")) {
          while (Peek().kind == Tok::Ident && (IsKeywordQualifier(Peek().text) || Peek().text == "static")) ++m_pos;
          if (IsPunct("$")) {
            ++m_pos;
            if (!m_args || !m_args->number) Fail("'$' without a matching argument");
            s.length = m_args->number(m_argIndex++);
          } else {
            s.length = ConstExpr();
          }
          if (s.length < 0) Fail("negative array size");
        }
        Expect("]");
        list.push_back(std::move(s));
      } else if (IsPunct("(")) {
        ++m_pos;
        Suffix s{false, 0, {}, false};
        Params(s);
        list.push_back(std::move(s));
      } else {
        break;
      }
    }
    for (size_t i = list.size(); i-- > 0;) {
      Suffix& s = list[i];
      if (s.isArray) {
        if (t->U()->kind == Kind::Array && t->U()->length < 0)
          Fail("only the outermost array dimension may be left open");
        try {
          t = m_reg.ArrayOf(t, s.length);
        } catch (const DeclError& e) {
          Fail(e.what());
        }
      } else {
        const CType* r = t->U();
        if (r->kind == Kind::Array) Fail("function returning an array");
        if (r->kind == Kind::Function) Fail("function returning a function");
        if (r->IsRecord() && !r->complete) Fail("function returning an incomplete type");
        CType* f = m_reg.NewType(Kind::Function);
        f->elem = t;
        f->params = std::move(s.params);
        f->variadic = s.variadic;
        f->size = 0;
        f->complete = false;
        t = f;
      }
    }
    return t;
  }

  void Params(Suffix& s) {
    DepthGuard guard(*this);
    if (Accept(")")) return;
    if (Peek().kind == Tok::Ident && Peek().text == "void" && IsPunct(")", 1)) {
      m_pos += 2;
      return;
    }
    for (;;) {
      if (Accept("...")) {
        s.variadic = true;
        Expect(")");
        return;
      }
      Specs sp = SpecsList(false);
      CParam p;
      Attrs a;
      p.type = Declarator(sp.type, p.name, a, true);
      const CType* u = p.type->U();
      if (u->kind == Kind::Array) p.type = m_reg.PointerTo(u->elem);
      if (u->kind == Kind::Function) p.type = m_reg.PointerTo(p.type);
      if (u->kind == Kind::Void) Fail("parameter of type void");
      s.params.push_back(std::move(p));
      if (Accept(",")) continue;
      Expect(")");
      return;
    }
  }

  void Declaration() {
    Specs sp = SpecsList(true);
    if (Accept(";")) return;
    for (;;) {
      std::string name;
      Attrs attrs = sp.attrs;
      const CType* t = Declarator(sp.type, name, attrs, false);
      Attributes(attrs);
      if (sp.isTypedef) {
        if (IsPunct("=")) Fail("typedef with an initializer");
        const CType* old = m_reg.Typedef(name);
        if (old && old != t && TypeName(old) != TypeName(t)) Fail("attempt to redefine '" + name + "'");
        m_reg.SetTypedef(name, t);
      } else if (Accept("=")) {
        const CType* u = t->U();
        if (!u->IsInteger()) Fail("only integer constants may have an initializer");
        CSymbol c;
        c.what = CSymbol::What::Constant;
        c.type = t;
        c.value = ConstExpr();
        m_reg.SetSymbol(name, c);
      } else {
        CSymbol s;
        s.what = t->kind == Kind::Function ? CSymbol::What::Function : CSymbol::What::Variable;
        s.type = t;
        s.asmName = attrs.asmName;
        if (s.what == CSymbol::What::Variable &&
            (t->U()->kind == Kind::Void || (!t->U()->complete && t->U()->kind != Kind::Array)))
          Fail("variable '" + name + "' has incomplete type");
        m_reg.SetSymbol(name, s);
      }
      if (Accept(",")) continue;
      Expect(";");
      return;
    }
  }

  // Integer constant expressions, evaluated on 64-bit two's complement values.
  int64_t ConstExpr() { return Ternary(); }
  int64_t Ternary() {
    DepthGuard guard(*this);
    int64_t c = Binary(0);
    if (!Accept("?")) return c;
    int64_t a = Ternary();
    Expect(":");
    int64_t b = Ternary();
    return c ? a : b;
  }
  static int Precedence(const std::string& op) {
    static const std::pair<const char*, int> table[] = {
        {"||", 1}, {"&&", 2}, {"|", 3},  {"^", 4},  {"&", 5}, {"==", 6}, {"!=", 6}, {"<", 7},  {">", 7},
        {"<=", 7}, {">=", 7}, {"<<", 8}, {">>", 8}, {"+", 9}, {"-", 9},  {"*", 10}, {"/", 10}, {"%", 10}};
    for (const auto& [o, p] : table)
      if (op == o) return p;
    return -1;
  }
  int64_t Binary(int minPrec) {
    DepthGuard guard(*this);
    int64_t lhs = Unary();
    for (;;) {
      const Token& t = Peek();
      if (t.kind != Tok::Punct) return lhs;
      int p = Precedence(t.text);
      if (p < 0 || p <= minPrec - 1 || p < minPrec) return lhs;
      std::string op = t.text;
      ++m_pos;
      int64_t rhs = Binary(p + 1);
      uint64_t a = static_cast<uint64_t>(lhs), b = static_cast<uint64_t>(rhs);
      if (op == "+")
        lhs = static_cast<int64_t>(a + b);
      else if (op == "-")
        lhs = static_cast<int64_t>(a - b);
      else if (op == "*")
        lhs = static_cast<int64_t>(a * b);
      else if (op == "/" || op == "%") {
        if (rhs == 0) Fail("division by zero in a constant");
        if (lhs == INT64_MIN && rhs == -1)
          lhs = op == "/" ? INT64_MIN : 0;
        else
          lhs = op == "/" ? lhs / rhs : lhs % rhs;
      } else if (op == "<<")
        lhs = static_cast<int64_t>(a << (b & 63));
      else if (op == ">>")
        lhs = lhs >> (b & 63);
      else if (op == "&")
        lhs = static_cast<int64_t>(a & b);
      else if (op == "|")
        lhs = static_cast<int64_t>(a | b);
      else if (op == "^")
        lhs = static_cast<int64_t>(a ^ b);
      else if (op == "&&")
        lhs = lhs && rhs;
      else if (op == "||")
        lhs = lhs || rhs;
      else if (op == "==")
        lhs = lhs == rhs;
      else if (op == "!=")
        lhs = lhs != rhs;
      else if (op == "<")
        lhs = lhs < rhs;
      else if (op == ">")
        lhs = lhs > rhs;
      else if (op == "<=")
        lhs = lhs <= rhs;
      else if (op == ">=")
        lhs = lhs >= rhs;
    }
  }
  int64_t Unary() {
    DepthGuard guard(*this);
    if (Accept("-")) return static_cast<int64_t>(0 - static_cast<uint64_t>(Unary()));
    if (Accept("+")) return Unary();
    if (Accept("~")) return ~Unary();
    if (Accept("!")) return !Unary();
    const Token& t = Peek();
    if (t.kind == Tok::Number || t.kind == Tok::Char) {
      ++m_pos;
      return static_cast<int64_t>(t.value);
    }
    if (t.kind == Tok::Ident &&
        (t.text == "sizeof" || t.text == "__alignof__" || t.text == "alignof" || t.text == "_Alignof")) {
      bool size = t.text == "sizeof";
      ++m_pos;
      Expect("(");
      Specs sp = SpecsList(false);
      std::string n;
      Attrs a;
      const CType* ty = Declarator(sp.type, n, a, true)->U();
      Expect(")");
      if (ty->kind == Kind::Void || ty->kind == Kind::Function || !ty->complete) Fail("size of an incomplete type");
      return static_cast<int64_t>(size ? ty->size : ty->align);
    }
    if (t.kind == Tok::Ident) {
      const CSymbol* s = m_reg.Symbol(t.text);
      if (!s || s->what != CSymbol::What::Constant) Fail("'" + t.text + "' is not a constant");
      ++m_pos;
      return s->value;
    }
    if (Accept("(")) {
      if (StartsType()) {
        // A cast: the value converted to the integer type named.
        Specs sp = SpecsList(false);
        std::string n;
        Attrs a;
        const CType* ty = Declarator(sp.type, n, a, true)->U();
        Expect(")");
        int64_t v = Unary();
        if (ty->IsInteger() && ty->size < 8) {
          int bits = static_cast<int>(ty->size * 8);
          uint64_t mask = (uint64_t(1) << bits) - 1;
          uint64_t u = static_cast<uint64_t>(v) & mask;
          if (!ty->isUnsigned && (u >> (bits - 1))) u |= ~mask;
          v = static_cast<int64_t>(u);
        }
        return v;
      }
      int64_t v = ConstExpr();
      Expect(")");
      return v;
    }
    Fail("constant expression expected");
  }

  TypeRegistry& m_reg;
  std::vector<Token> m_tok;
  size_t m_pos = 0;
  int m_depth = 0;
  const DeclArgs* m_args;
  int m_argIndex = 0;
  size_t m_pack = 0;
  std::vector<size_t> m_packStack;
};

}  // namespace

void ParseDeclarations(TypeRegistry& reg, std::string_view text, const DeclArgs* args) {
  Parser p(reg, text, args);
  p.Declarations();
}

const CType* ParseTypeName(TypeRegistry& reg, std::string_view text, const DeclArgs* args) {
  Parser p(reg, text, args);
  return p.TypeNameOnly();
}

}  // namespace luamods::ffi
