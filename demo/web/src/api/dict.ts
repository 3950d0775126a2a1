// Codegen:由 tools/marlix 从 api/openapi.yaml x-yav-dict 生成,勿手改。
// 源码级锁定:internal/pkg/errors/openapi_sync_test.go(后端 codes.go ↔ openapi 双向一致)。
// 重新生成:go run ./tools/marlix

export const YAV_CN: Record<string, string> = {
  'YAV_AUTH_ACCOUNT_DISABLED': '账号已停用,请联系客服',
  'YAV_AUTH_ACCOUNT_LOCKED': '账号已被锁定,请 30 分钟后再试',
  'YAV_AUTH_BAD_CREDENTIALS': '用户名或密码错误',
  'YAV_AUTH_CAPTCHA_REQUIRED': '请完成图形验证',
  'YAV_AUTH_CAPTCHA_WRONG': '验证码错误',
  'YAV_AUTH_REQUIRED': '请先登录',
  'YAV_AUTH_SMS_CODE_EXPIRED': '短信验证码已过期,请重新获取',
  'YAV_AUTH_TOKEN_EXPIRED': '登录已过期,请重新登录',
  'YAV_AUTH_TOKEN_INVALID': '登录状态无效,请重新登录',
  'YAV_BAD_REQUEST': '请求参数有误',
  'YAV_CONFLICT': '数据已被修改,请刷新后重试',
  'YAV_COUPON_EXPIRED': '优惠券已过期',
  'YAV_COUPON_INVALID': '优惠券无效',
  'YAV_COUPON_NOT_APPLICABLE': '该优惠券不适用于当前订单',
  'YAV_FILE_TOO_LARGE': '文件不能超过 10 MB',
  'YAV_FILE_TYPE_UNSUPPORTED': '不支持的文件类型',
  'YAV_FILE_UPLOAD_FAILED': '文件上传失败,请重试',
  'YAV_INTERNAL': '服务器开小差了,请稍后重试',
  'YAV_NOT_FOUND': '请求的资源不存在',
  'YAV_OK': '成功',
  'YAV_ORDER_ALREADY_CANCELLED': '订单已取消',
  'YAV_ORDER_ALREADY_PAID': '订单已支付,请勿重复付款',
  'YAV_ORDER_CANNOT_CANCEL': '订单已发货,无法取消',
  'YAV_ORDER_EMPTY': '订单中至少要有一件商品',
  'YAV_ORDER_NOT_FOUND': '订单不存在',
  'YAV_ORDER_OUT_OF_STOCK': '商品库存不足',
  'YAV_ORDER_QUANTITY_INVALID': '商品数量必须大于 0',
  'YAV_PAYMENT_FAILED': '支付失败,请更换支付方式',
  'YAV_PAYMENT_INSUFFICIENT_BALANCE': '余额不足',
  'YAV_PERMISSION_DENIED': '没有权限执行此操作',
  'YAV_RATE_LIMITED': '操作过于频繁,请稍后再试',
  'YAV_SEARCH_KEYWORD_TOO_SHORT': '搜索关键词至少 2 个字',
  'YAV_SERVICE_UNAVAILABLE': '服务暂不可用,请稍后重试',
  'YAV_TIMEOUT': '请求超时,请检查网络后重试',
  'YAV_UNKNOWN': '未知错误,请稍后重试',
  'YAV_USER_NICKNAME_TAKEN': '昵称已被占用',
  'YAV_USER_NICKNAME_TOO_LONG': '昵称最多 20 个字',
  'YAV_USER_NOT_FOUND': '用户不存在',
  'YAV_USER_PHONE_INVALID': '手机号格式不正确',
  'YAV_USER_PHONE_TAKEN': '该手机号已绑定其他账号',
  'YAV_VALIDATION_FAILED': '提交的内容未通过校验',
}

/** YAV 错误码 → 中文;未知码原样返回(后端新增码未同步时降级展示)。 */
export function yavText(code: string): string {
  return YAV_CN[code] ?? code
}
