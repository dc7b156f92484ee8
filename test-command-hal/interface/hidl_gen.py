#!/usr/bin/env python3
"""Generates an interface library's C++ code from a .hal interface definition.

Understands the part of the definition language our interfaces use: one
package line, one interface (extending the base interface), methods with
scalar, fixed-array, vec<> and string arguments and results, oneway methods,
and comments.

usage: hidl_gen.py DEFINITION.hal OUTPUT_DIR
Writes OUTPUT_DIR/include/<package path>/<version>/{I,IHw,Bp,Bn,Bs}<Name>.h
and OUTPUT_DIR/<Name>All.cpp.
"""
import hashlib
import os
import re
import sys

SCALARS = {
    'int8_t', 'uint8_t', 'int16_t', 'uint16_t', 'int32_t', 'uint32_t',
    'int64_t', 'uint64_t', 'bool', 'float', 'double',
}
HW = '::android::hardware::'


class Fail(Exception):
    pass


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    return re.sub(r'//[^\n]*', ' ', text)


class Type:
    def __init__(self, spelling):
        s = spelling.replace(' ', '')
        self.scalar = s in SCALARS
        m_arr = re.fullmatch(r'(\w+)\[(\d+)\]', s)
        m_vec = re.fullmatch(r'vec<(.+)>', s)
        if self.scalar:
            self.cpp = s
        elif s == 'string':
            self.cpp = HW + 'hidl_string'
        elif m_arr and m_arr.group(1) in SCALARS:
            self.cpp = '%shidl_array<%s, %s>' % (HW, m_arr.group(1), m_arr.group(2))
        elif m_vec:
            inner = Type(m_vec.group(1))
            self.cpp = '%shidl_vec<%s>' % (HW, inner.cpp)
        else:
            raise Fail('unsupported type: ' + spelling)

    def param(self):
        return self.cpp if self.scalar else 'const %s&' % self.cpp


def parse_fields(text):
    text = text.strip()
    if not text:
        return []
    fields = []
    for part in split_top(text):
        m = re.fullmatch(r'\s*(.+?)\s+(\w+)\s*', part)
        if not m:
            raise Fail('bad field: ' + part)
        fields.append((Type(m.group(1)), m.group(2)))
    return fields


def split_top(text):
    parts, depth, cur = [], 0, ''
    for ch in text:
        depth += ch == '<'
        depth -= ch == '>'
        if ch == ',' and depth == 0:
            parts.append(cur)
            cur = ''
        else:
            cur += ch
    parts.append(cur)
    return parts


class Method:
    def __init__(self, code, name, args, results, oneway):
        self.code, self.name, self.args, self.results, self.oneway = code, name, args, results, oneway
        # One scalar result comes back as the return value; anything else
        # through a callback.
        self.direct = len(results) == 1 and results[0][0].scalar
        self.callback = bool(results) and not self.direct

    def ret(self):
        return 'Return<%s>' % (self.results[0][0].cpp if self.direct else 'void')

    def params(self, with_names=True):
        ps = ['%s %s' % (t.param(), n) for t, n in self.args]
        if self.callback:
            ps.append('%s_cb _hidl_cb' % self.name)
        return ', '.join(ps)

    def arg_names(self):
        names = [n for _, n in self.args]
        if self.callback:
            names.append('_hidl_cb')
        return ', '.join(names)

    def cb_params(self):
        return ', '.join('%s %s' % (t.param(), n) for t, n in self.results)


def parse(text):
    text = strip_comments(text)
    m = re.search(r'package\s+([\w.]+)@(\d+)\.(\d+)\s*;', text)
    if not m:
        raise Fail('no package line')
    package, major, minor = m.group(1), m.group(2), m.group(3)
    m = re.search(r'interface\s+(\w+)\s*\{(.*)\}\s*;', text, flags=re.S)
    if not m:
        raise Fail('no interface')
    iface, body = m.group(1), m.group(2)
    methods = []
    for stmt in [s.strip() for s in body.split(';') if s.strip()]:
        mm = re.fullmatch(r'(oneway\s+)?(\w+)\s*\((.*?)\)\s*(?:generates\s*\((.*?)\))?', stmt, flags=re.S)
        if not mm:
            raise Fail('bad method: ' + stmt)
        oneway = bool(mm.group(1))
        results = parse_fields(mm.group(4) or '')
        if oneway and results:
            raise Fail('oneway method with results: ' + mm.group(2))
        methods.append(Method(len(methods) + 1, mm.group(2), parse_fields(mm.group(3)), results, oneway))
    return package, major, minor, iface, methods


class Gen:
    def __init__(self, hal_bytes):
        self.package, self.major, self.minor, self.iface, self.methods = parse(hal_bytes.decode())
        self.hash = hashlib.sha256(hal_bytes).digest()
        self.name = self.iface[1:] if self.iface.startswith('I') else self.iface
        self.fqname = '%s@%s.%s' % (self.package, self.major, self.minor)
        self.descriptor = '%s::%s' % (self.fqname, self.iface)
        self.namespaces = self.package.split('.') + ['V%s_%s' % (self.major, self.minor)]
        self.incdir = '/'.join(self.package.split('.') + ['%s.%s' % (self.major, self.minor)])

    def ns_open(self):
        return '\n'.join('namespace %s {' % n for n in self.namespaces)

    def ns_close(self):
        return '\n'.join('}  // namespace %s' % n for n in reversed(self.namespaces))

    def header(self, what, includes, body):
        inc = '\n'.join('#include %s' % i for i in includes)
        return ('// Generated from %s by hidl_gen.py: %s. Do not edit.\n#pragma once\n%s\n\n'
                '%s\n\n%s\n\n%s\n' % (self.iface + '.hal', what, inc, self.ns_open(), body, self.ns_close()))

    def usings(self):
        return ('using ::android::sp;\nusing ::android::hardware::Return;\n'
                'using ::android::hidl::base::V1_0::IBase;\n')

    # ---- interface ---------------------------------------------------------
    def gen_interface(self):
        I = self.iface
        lines = [self.usings(), 'struct %s : public IBase {' % I,
                 '  static const char* descriptor;  // "%s"' % self.descriptor, '',
                 '  bool isRemote() const override { return false; }', '']
        for m in self.methods:
            if m.callback:
                lines.append('  using %s_cb = std::function<void(%s)>;' % (m.name, m.cb_params()))
            lines.append('  virtual %s %s(%s) = 0;' % (m.ret(), m.name, m.params()))
        lines += [
            '',
            '  Return<void> interfaceChain(interfaceChain_cb _hidl_cb) override;',
            '  Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) override;',
            '  Return<void> getHashChain(getHashChain_cb _hidl_cb) override;',
            '',
            '  static Return<sp<%s>> castFrom(const sp<%s>& parent, bool emitError = false);' % (I, I),
            '  static Return<sp<%s>> castFrom(const sp<IBase>& parent, bool emitError = false);' % I,
            '  // Waits for the instance to be registered (within the registry\'s wait time).',
            '  static sp<%s> getService(const std::string& serviceName = "default", bool getStub = false);' % I,
            '  static sp<%s> getService(const char* serviceName, bool getStub = false) {' % I,
            '    return getService(std::string(serviceName), getStub);',
            '  }',
            '  static sp<%s> tryGetService(const std::string& serviceName = "default", bool getStub = false);' % I,
            '  static sp<%s> tryGetService(const char* serviceName, bool getStub = false) {' % I,
            '    return tryGetService(std::string(serviceName), getStub);',
            '  }',
            '  __attribute__((warn_unused_result)) ::android::status_t registerAsService(',
            '      const std::string& serviceName = "default");',
            '  static bool registerForNotifications(',
            '      const std::string& serviceName,',
            '      const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification);',
            '};']
        return self.header('the interface', ['<cstdint>', '<functional>', '<string>',
                                             '<android/hidl/base/1.0/IBase.h>', '<hidl/HidlSupport.h>',
                                             '<hidl/ServiceManagement.h>', '<hidl/Status.h>'],
                           '\n'.join(lines))

    def gen_hw(self):
        return self.header('the binder classes', ['"Bp%s.h"' % self.hw(), '"Bn%s.h"' % self.hw()], '')

    def hw(self):
        return 'Hw' + self.name

    def gen_bp(self):
        I = self.iface
        lines = [self.usings(), 'struct BpHw%s : public ::android::hardware::BpInterface<%s> {' % (self.name, I),
                 '  explicit BpHw%s(const sp<::android::hardware::IBinder>& _hidl_impl);' % self.name]
        for m in self.methods:
            lines.append('  %s %s(%s) override;' % (m.ret(), m.name, m.params()))
        lines.append('};')
        return self.header('the proxy', ['<hidl/HidlBinderSupport.h>', '<%s/%s.h>' % (self.incdir, I)],
                           '\n'.join(lines))

    def gen_bn(self):
        I = self.iface
        lines = [self.usings(),
                 'struct BnHw%s : public ::android::hidl::base::V1_0::BnHwBase {' % self.name,
                 '  typedef %s Pure;' % I,
                 '  explicit BnHw%s(const sp<%s>& _hidl_impl);' % (self.name, I),
                 '  ::android::status_t onTransact(uint32_t _hidl_code, const ::android::hardware::Parcel& _hidl_data,',
                 '                                 ::android::hardware::Parcel* _hidl_reply, uint32_t _hidl_flags) override;',
                 '  sp<%s> getImpl() const { return _hidl_mImpl; }' % I, '', ' private:']
        for m in self.methods:
            lines.append('  ::android::status_t _hidl_%s(const ::android::hardware::Parcel& _hidl_data, '
                         '::android::hardware::Parcel* _hidl_reply);' % m.name)
        lines += ['  sp<%s> _hidl_mImpl;' % I, '};']
        return self.header('the stub', ['<hidl/HidlBinderSupport.h>', '<%s/%s.h>' % (self.incdir, I)],
                           '\n'.join(lines))

    BASE_METHODS = [
        ('Return<void>', 'interfaceChain', 'interfaceChain_cb _hidl_cb', '_hidl_cb'),
        ('Return<void>', 'interfaceDescriptor', 'interfaceDescriptor_cb _hidl_cb', '_hidl_cb'),
        ('Return<void>', 'getHashChain', 'getHashChain_cb _hidl_cb', '_hidl_cb'),
        ('Return<void>', 'setHALInstrumentation', '', ''),
        ('Return<bool>', 'linkToDeath',
         'const sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie', 'recipient, cookie'),
        ('Return<void>', 'ping', '', ''),
        ('Return<bool>', 'unlinkToDeath', 'const sp<::android::hardware::hidl_death_recipient>& recipient',
         'recipient'),
    ]

    def gen_bs(self):
        I = self.iface
        lines = [self.usings(), '// Passthrough wrapper for clients in the same process.',
                 'struct Bs%s : public %s {' % (self.name, I),
                 '  explicit Bs%s(const sp<%s>& impl) : mImpl(impl) {}' % (self.name, I)]
        methods = [(m.ret(), m.name, m.params(), m.arg_names()) for m in self.methods] + self.BASE_METHODS
        for ret, name, params, args in methods:
            lines += ['  %s %s(%s) override {' % (ret, name, params),
                      '    ::android::hardware::details::ScopedTrace _hidl_trace("HIDL::%s::%s::passthrough");'
                      % (I, name),
                      '    return mImpl->%s(%s);' % (name, args), '  }']
        lines += [' private:', '  const sp<%s> mImpl;' % I, '};']
        return self.header('the passthrough wrapper', ['<hidl/Trace.h>', '<%s/%s.h>' % (self.incdir, I)],
                           '\n'.join(lines))

    # ---- implementation ----------------------------------------------------
    def gen_cpp(self):
        I, N = self.iface, self.name
        hash_bytes = ', '.join('0x%02x' % b for b in self.hash)
        out = ['// Generated from %s.hal by hidl_gen.py. Do not edit.' % I,
               '#include <%s/%s.h>' % (self.incdir, I),
               '#include <%s/IHw%s.h>' % (self.incdir, N),
               '#include <%s/Bs%s.h>' % (self.incdir, N),
               '', '#include <android/log.h>', '#include <hidl/Trace.h>', '', '#include <cstdlib>', '',
               self.ns_open(), '',
               'using ::android::OK;', 'using ::android::status_t;',
               'using ::android::hardware::Parcel;', 'using ::android::hardware::Status;',
               'using ::android::hardware::Void;',
               'namespace details = ::android::hardware::details;', '',
               'namespace {',
               'const char* const kStubLogTag = "%s::%s";' % (self.fqname, N),
               'enum : uint32_t {']
        out += ['  kCode_%s = %d,' % (m.name, m.code) for m in self.methods]
        out += ['};', '}  // namespace', '',
                'const char* %s::descriptor = "%s";' % (I, self.descriptor), '',
                'Return<void> %s::interfaceChain(interfaceChain_cb _hidl_cb) {' % I,
                '  _hidl_cb({descriptor, IBase::descriptor});', '  return Void();', '}', '',
                'Return<void> %s::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {' % I,
                '  _hidl_cb(descriptor);', '  return Void();', '}', '',
                'Return<void> %s::getHashChain(getHashChain_cb _hidl_cb) {' % I,
                '  static const uint8_t kHash[32] = {%s};' % hash_bytes,
                '  _hidl_cb({::android::hardware::hidl_array<uint8_t, 32>(kHash), IBase::hash()});',
                '  return Void();', '}', '',
                'Return<sp<%s>> %s::castFrom(const sp<%s>& parent, bool) { return parent; }' % (I, I, I), '',
                'Return<sp<%s>> %s::castFrom(const sp<IBase>& parent, bool emitError) {' % (I, I),
                '  return ::android::hardware::castInterface<%s, BpHw%s>(parent, emitError);' % (I, N), '}', '',
                'namespace {',
                'sp<%s> lookup(const std::string& serviceName, bool getStub, bool wait) {' % I,
                '  sp<::android::hardware::IBinder> binder =',
                '      getStub ? details::getLocalServiceInternal(%s::descriptor, serviceName)' % I,
                '              : details::getRawServiceInternal(%s::descriptor, serviceName, wait);' % I,
                '  return ::android::hardware::fromBinder<%s, BpHw%s>(binder);' % (I, N), '}',
                '}  // namespace', '',
                'sp<%s> %s::getService(const std::string& serviceName, bool getStub) {' % (I, I),
                '  return lookup(serviceName, getStub, true);', '}', '',
                'sp<%s> %s::tryGetService(const std::string& serviceName, bool getStub) {' % (I, I),
                '  return lookup(serviceName, getStub, false);', '}', '',
                'status_t %s::registerAsService(const std::string& serviceName) {' % I,
                '  return details::registerAsServiceInternal(details::toBinder(this), descriptor, serviceName);',
                '}', '',
                'bool %s::registerForNotifications(' % I,
                '    const std::string& serviceName,',
                '    const sp<::android::hidl::manager::V1_0::IServiceNotification>& notification) {',
                '  return details::registerForNotificationsInternal(descriptor, serviceName, notification);',
                '}', '']
        out += self.gen_proxy_methods()
        out += self.gen_stub_methods()
        out += ['namespace {',
                '__attribute__((constructor)) void registerConstructors() {',
                '  details::registerBnConstructor(%s::descriptor, [](void* iface) -> sp<::android::hardware::IBinder> {' % I,
                '    return new BnHw%s(static_cast<%s*>(static_cast<IBase*>(iface)));' % (N, I), '  });',
                '  details::registerBsConstructor(%s::descriptor, [](void* iface) -> sp<IBase> {' % I,
                '    return new Bs%s(static_cast<%s*>(static_cast<IBase*>(iface)));' % (N, I), '  });', '}',
                '__attribute__((destructor)) void unregisterConstructors() {',
                '  details::unregisterConstructors(%s::descriptor);' % I, '}',
                '}  // namespace', '', self.ns_close(), '']
        return '\n'.join(out)

    def gen_proxy_methods(self):
        I, N = self.iface, self.name
        out = ['BpHw%s::BpHw%s(const sp<::android::hardware::IBinder>& _hidl_impl)' % (N, N),
               '    : ::android::hardware::BpInterface<%s>(_hidl_impl) {}' % I, '']
        for m in self.methods:
            out += ['%s BpHw%s::%s(%s) {' % (m.ret(), N, m.name, m.params()),
                    '  details::ScopedTrace _hidl_trace("HIDL::%s::%s::client");' % (I, m.name),
                    '  Parcel _hidl_data;', '  Parcel _hidl_reply;',
                    '  status_t _hidl_err = _hidl_data.writeInterfaceToken(%s::descriptor);' % I]
            for _, n in m.args:
                out.append('  if (_hidl_err == OK) _hidl_err = details::writeValue(_hidl_data, %s);' % n)
            flags = '::android::hardware::IBinder::FLAG_ONEWAY' if m.oneway else '0'
            out += ['  if (_hidl_err == OK) _hidl_err = remote()->transact(%d, _hidl_data, &_hidl_reply, %s);'
                    % (m.code, flags),
                    '  if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);']
            if m.oneway:
                out += ['  return Void();', '}', '']
                continue
            out += ['  Status _hidl_status;',
                    '  _hidl_err = ::android::hardware::readFromParcel(&_hidl_status, _hidl_reply);',
                    '  if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);',
                    '  if (!_hidl_status.isOk()) return _hidl_status;']
            for t, n in m.results:
                out += ['  %s _hidl_out_%s{};' % (t.cpp, n),
                        '  _hidl_err = details::readValue(_hidl_reply, &_hidl_out_%s);' % n,
                        '  if (_hidl_err != OK) return Status::fromStatusT(_hidl_err);']
            if m.direct:
                out.append('  return _hidl_out_%s;' % m.results[0][1])
            else:
                if m.callback:
                    out.append('  _hidl_cb(%s);' % ', '.join('_hidl_out_' + n for _, n in m.results))
                out.append('  return Void();')
            out += ['}', '']
        return out

    def gen_stub_methods(self):
        I, N = self.iface, self.name
        out = ['BnHw%s::BnHw%s(const sp<%s>& _hidl_impl) : BnHwBase(_hidl_impl), _hidl_mImpl(_hidl_impl) {}'
               % (N, N, I), '',
               'status_t BnHw%s::onTransact(uint32_t _hidl_code, const Parcel& _hidl_data, Parcel* _hidl_reply,' % N,
               '                              uint32_t _hidl_flags) {',
               '  switch (_hidl_code) {']
        for m in self.methods:
            out += ['    case kCode_%s:' % m.name,
                    '      if (!_hidl_data.enforceInterface(%s::descriptor)) return ::android::BAD_TYPE;' % I,
                    '      return _hidl_%s(_hidl_data, _hidl_reply);' % m.name]
        out += ['    default:', '      return BnHwBase::onTransact(_hidl_code, _hidl_data, _hidl_reply, _hidl_flags);',
                '  }', '}', '']
        for m in self.methods:
            out += self.gen_stub_method(m)
        return out

    def gen_stub_method(self, m):
        I, N = self.iface, self.name
        out = ['status_t BnHw%s::_hidl_%s(const Parcel& _hidl_data, Parcel* _hidl_reply) {' % (N, m.name),
               '  status_t _hidl_err = OK;']
        for t, n in m.args:
            out += ['  %s %s{};' % (t.cpp, n),
                    '  _hidl_err = details::readValue(_hidl_data, &%s);' % n,
                    '  if (_hidl_err != OK) return details::finishTransactError(_hidl_err, _hidl_reply);']
        out.append('  details::ScopedTrace _hidl_trace("HIDL::%s::%s::server");' % (I, m.name))
        args = ', '.join(n for _, n in m.args)
        if m.callback:
            out += ['  bool _hidl_callbackCalled = false;',
                    '  Return<void> _hidl_ret = _hidl_mImpl->%s(%s%s[&](%s) {'
                    % (m.name, args, ', ' if args else '', m.cb_params()),
                    '    if (_hidl_callbackCalled) {',
                    '      __android_log_print(ANDROID_LOG_ERROR, kStubLogTag,',
                    '                          "%s: _hidl_cb called a second time, but must be called once.");'
                    % m.name,
                    '      return;', '    }',
                    '    _hidl_callbackCalled = true;',
                    '    _hidl_err = ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);']
            for _, n in m.results:
                out.append('    if (_hidl_err == OK) _hidl_err = details::writeValue(*_hidl_reply, %s);' % n)
            out += ['  });',
                    '  if (!_hidl_ret.isOk()) return ::android::hardware::writeToParcel(_hidl_ret.getStatus(), _hidl_reply);',
                    '  if (!_hidl_callbackCalled) {',
                    '    __android_log_print(ANDROID_LOG_FATAL, kStubLogTag,',
                    '                        "%s: _hidl_cb not called, but must be called once.");' % m.name,
                    '    std::abort();', '  }', '  return _hidl_err;', '}', '']
            return out
        out += ['  %s _hidl_ret = _hidl_mImpl->%s(%s);' % (m.ret(), m.name, args),
                '  if (!_hidl_ret.isOk()) return ::android::hardware::writeToParcel(_hidl_ret.getStatus(), _hidl_reply);',
                '  _hidl_err = ::android::hardware::writeToParcel(Status::ok(), _hidl_reply);']
        if m.direct:
            out += ['  if (_hidl_err == OK) {',
                    '    %s _hidl_out_%s = _hidl_ret;' % (m.results[0][0].cpp, m.results[0][1]),
                    '    _hidl_err = details::writeValue(*_hidl_reply, _hidl_out_%s);' % m.results[0][1], '  }']
        out += ['  return _hidl_err;', '}', '']
        return out


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path) as f:
            old = f.read()
    if old != text:  # keep timestamps of unchanged files
        with open(path, 'w') as f:
            f.write(text)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], 'rb') as f:
        hal = f.read()
    try:
        g = Gen(hal)
    except Fail as e:
        sys.stderr.write('%s: %s\n' % (argv[1], e))
        return 1
    inc = os.path.join(argv[2], 'include', g.incdir)
    write(os.path.join(inc, g.iface + '.h'), g.gen_interface())
    write(os.path.join(inc, 'IHw%s.h' % g.name), g.gen_hw())
    write(os.path.join(inc, 'BpHw%s.h' % g.name), g.gen_bp())
    write(os.path.join(inc, 'BnHw%s.h' % g.name), g.gen_bn())
    write(os.path.join(inc, 'Bs%s.h' % g.name), g.gen_bs())
    write(os.path.join(argv[2], '%sAll.cpp' % g.name), g.gen_cpp())
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
