return { where = 'other-first' }
