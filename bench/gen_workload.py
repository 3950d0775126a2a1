#!/usr/bin/env python3
"""Writes benchmark repositories for marlix.

Each preset becomes OUT/<preset>/ with
  repo/go.mod
  repo/api/openapi.yaml   an OpenAPI 3 document of about the preset's size
  repo/web/src/api/       the module directory (dict.ts is left to the run)
  dict.stale.ts           an out-of-date module, for timing the write path
  stamp                   what produced the files, so reruns can skip them

The documents are deterministic: the same preset always gives the same
bytes. They hold what real API descriptions hold: paths with operations,
parameters, request bodies and responses; nested component schemas;
multi-line literal and folded descriptions; anchors, aliases and merge keys;
and an x-yav-dict of N codes in shuffled order, quoted, with Chinese texts.

usage: gen_workload.py [--out DIR] [PRESET ...]     (default: all presets)
"""

import argparse
import hashlib
import os
import random
import sys

# name: (approximate document bytes, dictionary codes)
PRESETS = {
    "50k": (50_000, 200),
    "2m": (2_000_000, 5_000),
    "20m": (20_000_000, 50_000),
    "100m": (100_000_000, 200_000),
    # A large document with a small dictionary: memory should follow the
    # dictionary, not the document.
    "95m1k": (95_000_000, 1_000),
    # Documents shaped like real published API descriptions (see
    # write_real_document): the constructs they use, at their sizes.
    "real1m": (1_000_000, 300),
    "real4m": (4_000_000, 1_000),
    "real8m": (8_000_000, 2_000),
}
ORDER = ["50k", "2m", "20m", "100m", "95m1k", "real1m", "real4m", "real8m"]
REAL = {"real1m", "real4m", "real8m"}

WORDS = (
    "account address audit balance batch billing cart catalog channel "
    "comment contract coupon customer delivery device discount document "
    "employee event export feedback file group import inventory invoice "
    "ledger license member message metric notice order payment permission "
    "plan policy price product profile promotion quota rating receipt "
    "refund region report review role route schedule session shipment "
    "shop sku stock store subscription supplier task team template tenant "
    "ticket token transfer upload user vendor voucher wallet warehouse "
    "webhook workflow"
).split()

PROSE = (
    "Returns the requested resource together with its current state. "
    "Clients should cache the response for the duration given in the "
    "Cache-Control header. Fields that the caller may not see are omitted "
    "rather than returned empty. The operation is idempotent and may be "
    "retried after a network failure. Pagination uses an opaque cursor; "
    "the cursor stays valid for fifteen minutes. Timestamps are RFC 3339 "
    "in UTC. Amounts are integers in the smallest currency unit. Unknown "
    "query parameters are ignored so that older servers accept newer "
    "clients. Rate limits apply per tenant and are reported in the "
    "X-RateLimit headers of every response."
).split()

ZH = (
    "用户 订单 支付 账户 余额 库存 商品 优惠券 会员 发票 退款 物流 地址 "
    "验证码 令牌 会话 权限 角色 租户 配额 文件 上传 导出 任务 模板 渠道 "
    "店铺 供应商 仓库 合同 审批 工单 评论 消息 通知 设备 密码 手机号 邮箱"
).split()
ZH_STATE = (
    "不存在 已存在 已过期 已失效 已冻结 已下架 已关闭 不足 超出上限 "
    "格式错误 校验失败 无权访问 被拒绝 处理中 已被占用 未激活 已锁定 "
    "数量不符 状态异常 暂不可用"
).split()
ZH_TAIL = (
    "请稍后重试 请联系管理员 请重新登录 请刷新页面后再试 请检查输入 "
    "请先完成实名认证 请勿重复提交 请核对后重新提交"
).split()

HTTP_ERRORS = [("400", "BadRequest"), ("401", "Unauthorized"),
               ("403", "Forbidden"), ("404", "NotFound"),
               ("409", "Conflict"), ("429", "TooManyRequests")]


def camel(word):
    return word[:1].upper() + word[1:]


def sentence(rng, lo, hi):
    n = rng.randint(lo, hi)
    start = rng.randrange(len(PROSE))
    return " ".join(PROSE[(start + k) % len(PROSE)] for k in range(n))


def block_lines(rng, indent, lines):
    pad = " " * indent
    return [pad + sentence(rng, 6, 14) for _ in range(lines)]


def zh_text(rng):
    parts = [rng.choice(ZH), rng.choice(ZH_STATE)]
    if rng.random() < 0.4:
        parts.insert(1, rng.choice(ZH))
    text = "".join(parts)
    r = rng.random()
    if r < 0.5:
        text += "，" + rng.choice(ZH_TAIL)
    elif r < 0.6:
        text += "：{" + rng.choice(WORDS) + "}"
    elif r < 0.63:
        text += "（" + rng.choice(WORDS) + "）"
    return text


def dict_section(rng, n):
    codes = set()
    symbolic = max(1, n // 20)
    while len(codes) < n - symbolic:
        codes.add(str(rng.randrange(100000, 1000000)))
    while len(codes) < n:
        codes.add("E_%s_%s_%d" % (rng.choice(WORDS).upper(),
                                  rng.choice(["MISSING", "EXPIRED", "LOCKED",
                                              "INVALID", "LIMIT"]),
                                  rng.randrange(1000)))
    codes = sorted(codes)
    rng.shuffle(codes)
    out = ["x-yav-dict:"]
    for k, code in enumerate(codes):
        key = ("'%s'" if k % 3 == 0 else '"%s"') % code
        text = zh_text(rng)
        r = rng.random()
        if r < 0.02:
            # Texts that the module has to escape.
            value = '"%s \'%s\'\\n%s"' % (text, rng.choice(WORDS),
                                           rng.choice(ZH_TAIL))
        elif r < 0.55:
            value = '"%s"' % text
        elif r < 0.80:
            value = "'%s'" % text
        else:
            value = text
        out.append("  %s: %s" % (key, value))
    return out


def header(rng):
    out = [
        "openapi: 3.0.3",
        "info:",
        "  title: Marketplace Platform API",
        "  version: 2.14.0",
        "  description: |",
    ]
    out += block_lines(rng, 4, 6)
    out += [
        "  contact:",
        "    name: Platform Team",
        "    email: platform@example.com",
        "  license:",
        "    name: Apache 2.0",
        "servers:",
        "  - url: https://api.example.com/v2",
        "    description: production",
        "  - url: https://staging.example.com/v2",
        "    description: staging",
        "security:",
        "  - bearerAuth: []",
        "x-defaults:",
        "  paging: &paging",
        "    - name: cursor",
        "      in: query",
        "      required: false",
        "      schema:",
        "        type: string",
        "    - name: limit",
        "      in: query",
        "      schema:",
        "        type: integer",
        "        minimum: 1",
        "        maximum: 200",
        "        default: 50",
        "  errors: &errors",
    ]
    for status, name in HTTP_ERRORS:
        out += [
            "    '%s':" % status,
            "      $ref: '#/components/responses/%s'" % name,
        ]
    out += [
        "  audit: &audit",
        "    createdAt:",
        "      type: string",
        "      format: date-time",
        "      readOnly: true",
        "    updatedAt:",
        "      type: string",
        "      format: date-time",
        "      readOnly: true",
        "    version:",
        "      type: integer",
        "      format: int64",
        "      minimum: 0",
    ]
    return out


def operation(rng, method, res, plural, with_id, anchor_params):
    name = camel(res)
    op_id = {
        "get": ("get" + name) if with_id else ("list" + camel(plural)),
        "post": "create" + name,
        "put": "replace" + name,
        "patch": "update" + name,
        "delete": "delete" + name,
    }[method]
    out = [
        "    %s:" % method,
        "      operationId: %s" % op_id,
        "      summary: %s %s" % (camel(method), res),
        "      tags:",
        "        - %s" % plural,
    ]
    if rng.random() < 0.5:
        out.append("      description: |")
        out += block_lines(rng, 8, rng.randint(2, 5))
    else:
        out.append("      description: >-")
        out += block_lines(rng, 8, rng.randint(2, 4))
    params = []
    if with_id:
        params += [
            "        - name: %sId" % res,
            "          in: path",
            "          required: true",
            "          description: Identifier of the %s." % res,
            "          schema:",
            "            type: string",
            "            format: uuid",
        ]
    params += [
        "        - name: X-Request-Id",
        "          in: header",
        "          required: false",
        "          schema:",
        "            type: string",
        "          maxLength: 64",
    ]
    if method == "get" and not with_id:
        out.append("      parameters:")
        out += params
        out.append("        - $ref: '#/components/parameters/Sort'")
        out.append("      x-paging: *paging")
    elif anchor_params:
        out.append("      parameters: &%s%sParams" % (res, method))
        out += params
    else:
        out.append("      parameters:")
        out += params
    if method in ("post", "put", "patch"):
        out += [
            "      requestBody:",
            "        required: true",
            "        content:",
            "          application/json:",
            "            schema:",
            "              $ref: '#/components/schemas/%s%s'" %
            (name, "Update" if method == "patch" else "Input"),
        ]
    ok = "204" if method == "delete" else ("201" if method == "post" else "200")
    out += [
        "      responses:",
        "        '%s':" % ok,
        "          description: %s" % ("No Content" if ok == "204" else "OK"),
    ]
    if ok != "204":
        target = (name + "Page") if (method == "get" and not with_id) else name
        out += [
            "          headers:",
            "            X-RateLimit-Remaining:",
            "              $ref: '#/components/headers/RateLimitRemaining'",
            "          content:",
            "            application/json:",
            "              schema:",
            "                $ref: '#/components/schemas/%s'" % target,
        ]
    out += [
        "        default:",
        "          $ref: '#/components/responses/Error'",
        "      x-errors: *errors",
    ]
    return out


def schema(rng, res, anchored):
    name = camel(res)
    out = ["    %s:%s" % (name, " &%sSchema" % res if anchored else "")]
    out += [
        "      type: object",
        "      description: |",
    ]
    out += block_lines(rng, 8, rng.randint(1, 3))
    out += [
        "      required:",
        "        - id",
        "        - name",
        "      properties:",
        "        <<: *audit",
        "        id:",
        "          type: string",
        "          format: uuid",
        "          readOnly: true",
        "        name:",
        "          type: string",
        "          minLength: 1",
        "          maxLength: %d" % rng.choice([64, 128, 255]),
        "        status:",
        "          type: string",
        "          enum:",
    ]
    for st in rng.sample(["active", "pending", "disabled", "archived",
                          "deleted", "draft", "locked"], 4):
        out.append("            - %s" % st)
    for field in rng.sample(WORDS, rng.randint(3, 8)):
        kind = rng.random()
        if kind < 0.3:
            out += [
                "        %sCount:" % field,
                "          type: integer",
                "          format: int32",
                "          minimum: 0",
                "          example: %d" % rng.randrange(1000),
            ]
        elif kind < 0.5:
            out += [
                "        %sAmount:" % field,
                "          type: number",
                "          format: double",
                "          example: %d.%02d" % (rng.randrange(10000),
                                                rng.randrange(100)),
            ]
        elif kind < 0.7:
            out += [
                "        %sIds:" % field,
                "          type: array",
                "          maxItems: %d" % rng.choice([10, 50, 100]),
                "          items:",
                "            type: string",
                "            format: uuid",
            ]
        else:
            out += [
                "        %s:" % field,
                "          type: object",
                "          description: >",
            ]
            out += block_lines(rng, 12, 2)
            out += [
                "          properties:",
                "            code:",
                "              type: string",
                "              pattern: '^[A-Z]{2,8}-[0-9]{1,6}$'",
                "            enabled:",
                "              type: boolean",
                "              default: %s" % rng.choice(["true", "false"]),
                "            limits:",
                "              type: object",
                "              additionalProperties:",
                "                type: integer",
                "                nullable: true",
            ]
    out += [
        "    %sInput:" % name,
        "      type: object",
        "      properties:",
        "        name:",
        "          type: string",
        "        note:",
        "          type: string",
        "          nullable: true",
    ]
    if anchored:
        out += [
            "    %sUpdate:" % name,
            "      <<: *%sSchema" % res,
            "      required: []",
            "      description: Partial update; absent fields keep their value.",
        ]
    else:
        out += [
            "    %sUpdate:" % name,
            "      allOf:",
            "        - $ref: '#/components/schemas/%sInput'" % name,
        ]
    out += [
        "    %sPage:" % name,
        "      type: object",
        "      properties:",
        "        next:",
        "          type: string",
        "          nullable: true",
        "        items:",
        "          type: array",
        "          items:",
        "            $ref: '#/components/schemas/%s'" % name,
    ]
    return out


def components_head():
    out = [
        "components:",
        "  securitySchemes:",
        "    bearerAuth:",
        "      type: http",
        "      scheme: bearer",
        "      bearerFormat: JWT",
        "  headers:",
        "    RateLimitRemaining:",
        "      schema:",
        "        type: integer",
        "  parameters:",
        "    Sort:",
        "      name: sort",
        "      in: query",
        "      schema:",
        "        type: string",
        "        enum: [created_at, -created_at, name, -name]",
        "  responses:",
        "    Error:",
        "      description: Unexpected error",
        "      content:",
        "        application/json:",
        "          schema:",
        "            $ref: '#/components/schemas/Problem'",
    ]
    for status, name in HTTP_ERRORS:
        out += [
            "    %s:" % name,
            "      description: HTTP %s" % status,
            "      content:",
            "        application/problem+json:",
            "          schema:",
            "            $ref: '#/components/schemas/Problem'",
        ]
    out += [
        "  schemas:",
        "    Problem:",
        "      type: object",
        "      properties:",
        "        code:",
        "          type: string",
        "          description: A key of x-yav-dict.",
        "        message:",
        "          type: string",
        "        details:",
        "          type: array",
        "          items:",
        "            type: object",
        "            additionalProperties: true",
    ]
    return out


def resources(count):
    # Distinct names: word, then word2, word3 ... once the words run out.
    for k in range(count):
        word = WORDS[k % len(WORDS)]
        lap = k // len(WORDS)
        yield word if lap == 0 else "%s%d" % (word, lap + 1)


def write_document(path, size, codes, seed):
    rng = random.Random(seed)
    head = header(rng)
    dictionary = dict_section(random.Random(seed + 1), codes)
    fixed = sum(len(s) + 1 for s in head) + sum(len(s.encode()) + 1 for s in dictionary)
    fixed += sum(len(s) + 1 for s in components_head()) + len("paths:\n")

    # One resource (two paths, five operations, four schemas) is about 8 KB;
    # measure the first few, then add resources until the size is reached.
    paths_out = []
    schemas_out = []
    budget = size - fixed
    used = 0
    k = 0
    names = resources(10**9)
    while used < budget or k == 0:
        res = next(names)
        plural = res + "s"
        anchored = k % 4 == 1
        chunk = ["  /v2/%s:" % plural]
        chunk += operation(rng, "get", res, plural, False, False)
        chunk += operation(rng, "post", res, plural, False, False)
        chunk.append("  /v2/%s/{%sId}:" % (plural, res))
        chunk += operation(rng, "get", res, plural, True, anchored)
        chunk += operation(rng, "patch", res, plural, True, False)
        if anchored:
            chunk += [
                "    put:",
                "      operationId: replace%s" % camel(res),
                "      parameters: *%sgetParams" % res,
                "      responses:",
                "        '200':",
                "          description: OK",
                "        default:",
                "          $ref: '#/components/responses/Error'",
            ]
        chunk += operation(rng, "delete", res, plural, True, False)
        sch = schema(rng, res, anchored)
        used += sum(len(s) + 1 for s in chunk) + sum(len(s) + 1 for s in sch)
        paths_out.append("\n".join(chunk))
        schemas_out.append("\n".join(sch))
        k += 1

    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(head) + "\n")
        f.write("paths:\n")
        for c in paths_out:
            f.write(c + "\n")
        f.write("\n".join(components_head()) + "\n")
        for c in schemas_out:
            f.write(c + "\n")
        f.write("\n".join(dictionary) + "\n")
    os.replace(tmp, path)
    return k

def quoted_multiline(rng, indent):
    """A double-quoted text over lines, with the escapes real documents use:
    \\", \\t, \\\\, \\u, \\U, \\n, an escaped space and an escaped line break."""
    pad = " " * indent
    parts = [sentence(rng, 4, 8), '\\"%s\\"' % rng.choice(WORDS),
             "caf\\u00e9 \\U0001F600", "tab\\tseparated", "a\\\\b"]
    rng.shuffle(parts)
    lines = ['"%s %s' % (sentence(rng, 3, 6), parts[0]),
             pad + parts[1] + " \\",
             pad + "\\ " + parts[2],
             "",
             pad + parts[3] + '\\n%s"' % parts[4]]
    return "\n".join(lines)


def real_operation(rng, method, res, plural, long_key):
    """An operation as the generated descriptions of large APIs write it:
    indentless sequences, multi-line plain, quoted and block texts, flow
    collections, now and then an explicit key."""
    if rng.random() < 0.3:
        summary = quoted_multiline(rng, 8)
    else:
        summary = "'%s ''%s'''" % (sentence(rng, 3, 6), res)
    out = [
        "    %s:" % method,
        "      description: <p>%s %s" % (camel(method), sentence(rng, 6, 10)),
        "        %s" % sentence(rng, 8, 14),
        "        %s</p>" % sentence(rng, 4, 8),
        "      operationId: %s%s" % (camel(method), camel(plural)),
        "      summary: %s" % summary,
        "      parameters:",
    ]
    for name in rng.sample(["ending_before", "expand", "limit",
                            "starting_after", "created", "status"], 3):
        out += [
            "      - description: %s" % sentence(rng, 5, 12),
            "        in: query",
            "        name: %s" % name,
            "        required: %s" % rng.choice(["false", "true"]),
            "        schema:",
            "          maxLength: 5000",
            "          type: string",
            "        style: form",
        ]
    out += [
        "      - explode: true",
        "        in: query",
        "        name: expand",
        "        schema:",
        "          items: {maxLength: 5000, type: string}",
        "          type: array",
        "        style: deepObject",
    ]
    if long_key:
        out += [
            "      ? x-%s" % "-".join(rng.choice(WORDS) for _ in range(20)),
            "      : %s" % sentence(rng, 3, 6),
        ]
    out += [
        "      requestBody:",
        "        content:",
        "          application/x-www-form-urlencoded:",
        "            encoding: {}",
        "            schema:",
        "              additionalProperties: false",
        "              properties: {}",
        "              type: object",
        "        required: false",
        "      responses:",
        '        "200":',
        "          content:",
        "            application/json:",
        "              schema:",
        "                description: ''",
        "                properties:",
        "                  data:",
        "                    items:",
        "                      $ref: '#/components/schemas/%s'" % res,
        "                    type: array",
        "                  has_more:",
        "                    description: %s" % sentence(rng, 8, 16),
        "                    type: boolean",
        "                  object:",
        "                    description: |-",
        "                      %s" % sentence(rng, 6, 12),
        "                        %s" % sentence(rng, 3, 6),
        "",
        "                      %s" % sentence(rng, 6, 12),
        "                    enum:",
        "                    - list",
        "                    type: string",
        "                  url:",
        "                    pattern: ^/v1/%s" % plural,
        "                    type: string",
        "                required:",
        "                - data",
        "                - has_more",
        "                type: object",
        "                x-expandableFields: [data]",
        "          description: Successful response.",
        "        default:",
        "          content:",
        "            application/json:",
        "              schema:",
        "                $ref: '#/components/schemas/error'",
        "          description: >",
        "            %s" % sentence(rng, 6, 12),
        "            %s" % sentence(rng, 6, 12),
        "      x-errors: *errors",
    ]
    return out


def write_real_document(path, size, codes, seed):
    rng = random.Random(seed)
    head = header(rng)
    dictionary = dict_section(random.Random(seed + 1), codes)
    budget = size - sum(len(s.encode()) + 1 for s in head + dictionary)
    chunks = []
    used = 0
    k = 0
    long_keys = 2  # the census: two keys written with "? "
    names = resources(10**9)
    while used < budget or k == 0:
        res = next(names)
        plural = res + "s"
        chunk = ["  /v1/%s:" % plural]
        for method in ("get", "post"):
            long_key = long_keys > 0 and k % 50 == 7
            if long_key:
                long_keys -= 1
            chunk += real_operation(rng, method, res, plural, long_key)
        used += sum(len(s) + 1 for s in chunk)
        chunks.append("\n".join(chunk))
        k += 1
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(head) + "\n")
        f.write("paths:\n")
        for c in chunks:
            f.write(c + "\n")
        f.write("\n".join(dictionary) + "\n")
    os.replace(tmp, path)
    return k



STALE_MODULE = (
    "// Codegen:由 tools/marlix 从 api/openapi.yaml x-yav-dict 生成,勿手改。\n"
    "export const YAV_CN: Record<string, string> = {\n"
    "  '100000': '旧文本',\n"
    "}\n"
)


def generator_digest():
    with open(os.path.abspath(__file__), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def make_preset(out, name):
    size, codes = PRESETS[name]
    base = os.path.join(out, name)
    repo = os.path.join(base, "repo")
    stamp_path = os.path.join(base, "stamp")
    stamp = "%s %s %d %d\n" % (generator_digest(), name, size, codes)
    doc = os.path.join(repo, "api", "openapi.yaml")
    try:
        with open(stamp_path, encoding="utf-8") as f:
            if f.read() == stamp and os.path.exists(doc):
                print("%s: up to date" % name, file=sys.stderr)
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.join(repo, "api"), exist_ok=True)
    os.makedirs(os.path.join(repo, "web", "src", "api"), exist_ok=True)
    with open(os.path.join(repo, "go.mod"), "w", encoding="utf-8") as f:
        f.write("module example.com/marketplace\n\ngo 1.22\n")
    seed = 1000 + ORDER.index(name)
    write = write_real_document if name in REAL else write_document
    n = write(doc, size, codes, seed)
    with open(os.path.join(base, "dict.stale.ts"), "w", encoding="utf-8") as f:
        f.write(STALE_MODULE)
    with open(stamp_path, "w", encoding="utf-8") as f:
        f.write(stamp)
    print("%s: %d bytes, %d resources, %d codes" %
          (name, os.path.getsize(doc), n, codes), file=sys.stderr)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default="build-bench/workloads",
                    help="output directory (default: build-bench/workloads)")
    ap.add_argument("presets", nargs="*", metavar="PRESET",
                    help="one of %s (default: all)" % ", ".join(ORDER))
    args = ap.parse_args()
    for name in args.presets:
        if name not in PRESETS:
            ap.error("unknown preset %r" % name)
    for name in args.presets or ORDER:
        make_preset(args.out, name)


if __name__ == "__main__":
    main()
