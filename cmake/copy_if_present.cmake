# cmake -DFROM=FILE -DTO=FOLDER -P copy_if_present.cmake: copies FILE into FOLDER when it exists.
if(EXISTS "${FROM}")
  file(COPY "${FROM}" DESTINATION "${TO}")
endif()
