// What marlix -check does, in Node with js-yaml: read api/openapi.yaml,
// take x-yav-dict, render the module, compare it with web/src/api/dict.ts.
// The comparison point of docs/benchmarks.md (bench/wasm.sh); run in the
// repository root.
'use strict';
const fs = require('fs');
const yaml = require('js-yaml');

// The module's escapes of the benchmark's texts (marlix has more, for
// controls and invisible characters, which these documents do not hold).
const escape = (t) =>
  t.replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\n/g, '\\n').replace(/\r/g, '\\r');

const doc = yaml.load(fs.readFileSync('api/openapi.yaml', 'utf8'));
const dict = doc['x-yav-dict'];
const lines = Object.keys(dict)
  .sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)))
  .map((k) => "  '" + k + "': '" + escape(String(dict[k])) + "',\n");
const module_ =
  '// Codegen:由 tools/marlix 从 api/openapi.yaml x-yav-dict 生成,勿手改。\n' +
  '// 源码级锁定:internal/pkg/errors/openapi_sync_test.go(后端 codes.go ↔ openapi 双向一致)。\n' +
  '// 重新生成:go run ./tools/marlix\n\nexport const YAV_CN: Record<string, string> = {\n' +
  lines.join('') +
  '}\n\n/** YAV 错误码 → 中文;未知码原样返回(后端新增码未同步时降级展示)。 */\n' +
  'export function yavText(code: string): string {\n  return YAV_CN[code] ?? code\n}\n';
const same = fs.readFileSync('web/src/api/dict.ts', 'utf8') === module_;
process.stdout.write(same ? 'check ok\n' : 'differs\n');
process.exit(same ? 0 : 1);
