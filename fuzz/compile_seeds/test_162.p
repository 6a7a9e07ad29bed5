©SET lambda_syntax='ENABLE_SINGLE_ARROW';
